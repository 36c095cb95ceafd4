// A protocol layer that refuses a reply which does not answer the call a
// client made, before the generated client can misread it.
//
// The synchronous clients that Thrift generates skip the body of a reply of
// the wrong message type or for another method and then go on reading a
// result from whatever follows on the input: over HTTP that waits for a
// reply that never comes. Built on this layer, a client gets a
// TProtocolException INVALID_DATA instead, after the stray message has been
// consumed (its body skipped, its message and read ended).
//
// The layer sits directly beneath the generated client, above any
// multiplexing protocol, so that it sees the bare method names that the
// client writes and that a server replies with:
//
//   TBinaryProtocol(THttpClient) <- TMultiplexedProtocol("cli")
//     <- ReplyCheckingProtocol <- VantorixCLIServiceClient
//
// A client with separate input and output protocols has the layer as its
// output protocol, where it learns the calls, and an input protocol that
// hands each reply header to checkReply (ReplyReadingProtocol does), so that
// no decorator stands in the way of the reply's other reads.
//
// The message type of a reply is read and judged as the integer that came
// over the wire; only T_REPLY or T_EXCEPTION ever reach the client as a
// TMessageType. A T_EXCEPTION reply always passes: the client reads and
// throws the TApplicationException that it carries, whatever method it
// names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocolDecorator.h>
#include <thrift/protocol/TProtocolException.h>

class ReplyCheckingProtocol : public apache::thrift::protocol::TProtocolDecorator {
 public:
  enum class Check {
    // For a synchronous client, one call at a time: a reply must be a
    // T_REPLY named as the call last written.
    MessageTypeAndName,
    // For a concurrent client, which matches replies to calls by sequence
    // id and compares the names itself: a reply must be a T_REPLY.
    MessageTypeOnly,
  };

  explicit ReplyCheckingProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                                 Check check = Check::MessageTypeAndName);

  uint32_t writeMessageBegin_virt(const std::string& name,
                                  const apache::thrift::protocol::TMessageType messageType,
                                  const int32_t seqid) override;

  uint32_t readMessageBegin_virt(std::string& name,
                                 apache::thrift::protocol::TMessageType& messageType,
                                 int32_t& seqid) override;

  // Refuses the reply whose header input has just read, unless it answers
  // the call last written here: skips its body, ends its message and read
  // and throws TProtocolException INVALID_DATA.
  void checkReply(apache::thrift::protocol::TProtocol& input, const std::string& name,
                  int32_t messageType) const;

 private:
  Check check_;
  std::string callName_;
};

// Reads the header of a binary-protocol message through in, versioned or
// not (as TBinaryProtocol without strict reading), with its message type
// as the plain integer from the wire.
template <class Protocol>
uint32_t readBinaryMessageHeader(Protocol& in, std::string& name, int32_t& messageType,
                                 int32_t& seqid) {
  using apache::thrift::protocol::TProtocolException;
  constexpr int32_t kVersionMask = static_cast<int32_t>(0xffff0000);
  constexpr int32_t kVersion1 = static_cast<int32_t>(0x80010000);
  int32_t size = 0;
  uint32_t bytes = in.readI32(size);
  if (size < 0) {
    if ((size & kVersionMask) != kVersion1) {
      throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
    }
    messageType = size & 0xff;
    bytes += in.readString(name);
  } else {
    // Before versions: the name's length, its bytes, the type as one byte.
    name.clear();
    for (int32_t i = 0; i < size; ++i) {
      int8_t byte = 0;
      bytes += in.readByte(byte);
      name.push_back(static_cast<char>(byte));
    }
    int8_t type = 0;
    bytes += in.readByte(type);
    messageType = type;
  }
  return bytes + in.readI32(seqid);
}
