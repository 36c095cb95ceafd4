#include "test_support/reply_checking_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixCLIService.h"

namespace protocol = apache::thrift::protocol;
namespace cli = kelvora::thrift::cli;
using apache::thrift::transport::TMemoryBuffer;
using protocol::TBinaryProtocol;
using protocol::TProtocolException;

namespace {

// A reply message to method with getVersion's result, its message type
// written as the integer on the wire.
std::string versionReply(const std::string& method, int messageType) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  // The header by hand: no TMessageType may hold a type that is none.
  out.writeI32(static_cast<int32_t>(0x80010000u | static_cast<uint32_t>(messageType)));
  out.writeString(method);
  out.writeI32(0);
  cli::VantorixCLIService_getVersion_result result;
  result.success.__set_version(1);
  result.__isset.success = true;
  result.write(&out);
  out.writeMessageEnd();
  return buffer->getBufferAsString();
}

// The check reads the message type as an integer, and takes only a header
// of version 1 as a Thrift message.
TEST(ReplyCheckingProtocol, JudgesTheMessageTypeAsAnInteger) {
  for (const auto& [message, refused] :
       {std::pair{versionReply("getVersion", 0x78), true},
        std::pair{versionReply("getVersion", protocol::T_REPLY), false},
        // Without version: the name's length, the name, the type, the seqid.
        std::pair{std::string("\x00\x00\x00\x0agetVersion\x02\x00\x00\x00\x00", 19) +
                      versionReply("getVersion", protocol::T_REPLY).substr(22),
                  true}}) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    auto checking =
        std::make_shared<ReplyCheckingProtocol>(std::make_shared<TBinaryProtocol>(buffer));
    cli::VantorixCLIServiceClient client(checking);
    client.send_getVersion();
    buffer->resetBuffer();
    buffer->write(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    cli::VersionInfo version;
    if (refused) {
      EXPECT_THROW(client.recv_getVersion(version), TProtocolException);
    } else {
      client.recv_getVersion(version);
      EXPECT_EQ(1, version.version);
    }
  }
}

// A reply for another method than the call's is refused for a synchronous
// client; for a concurrent one, which compares the names itself, only its
// type counts.
TEST(ReplyCheckingProtocol, JudgesTheNameOnlyForASynchronousClient) {
  using Check = ReplyCheckingProtocol::Check;
  for (const auto& [check, refused] :
       {std::pair{Check::MessageTypeAndName, true}, std::pair{Check::MessageTypeOnly, false}}) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    ReplyCheckingProtocol checking(std::make_shared<TBinaryProtocol>(buffer), check);
    checking.writeMessageBegin("getVersion", protocol::T_CALL, 0);
    buffer->resetBuffer();
    const std::string message = versionReply("getUser", protocol::T_REPLY);
    buffer->write(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    std::string name;
    protocol::TMessageType type;
    int32_t seqid = 0;
    if (refused) {
      EXPECT_THROW(checking.readMessageBegin(name, type, seqid), TProtocolException);
    } else {
      checking.readMessageBegin(name, type, seqid);
      EXPECT_EQ("getUser", name);
      EXPECT_EQ(protocol::T_REPLY, type);
    }
  }
}

}  // namespace
