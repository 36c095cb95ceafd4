#include "common/thrift_http/reply_reading_protocol.h"

#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/TToString.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VantorixCLIService.h"
#include "common/thrift_http/call_recording_protocol.h"
#include "common/thrift_http/capped_binary_protocol.h"
#include "common/thrift_http/not_thrift_reply.h"
#include "common/thrift_http/reply_fault_error.h"
#include "common/thrift_http/server_exception.h"
#include "test_support/scripted_transport.h"

namespace protocol = apache::thrift::protocol;
namespace cli = kelvora::thrift::cli;
using apache::thrift::TApplicationException;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;
using protocol::TBinaryProtocol;
using protocol::TProtocolException;

namespace {

// Bytes as a writing TBinaryProtocol makes them.
std::string written(const std::function<void(TBinaryProtocol&)>& write) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  write(out);
  return buffer->getBufferAsString();
}

std::string httpReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The same body in chunks of one byte each: its length is known only at
// its end.
std::string chunkedHttpReply(const std::string& body) {
  std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (char byte : body) {
    reply += "1\r\n" + std::string(1, byte) + "\r\n";
  }
  return reply + "0\r\n\r\n";
}

// A reply message to method carrying the struct that writeResult writes.
std::string reply(const std::string& method, int messageType,
                  const std::function<void(TBinaryProtocol&)>& writeResult) {
  return written([&](TBinaryProtocol& out) {
    // The header by hand: no TMessageType may hold a type that is none.
    out.writeI32(static_cast<int32_t>(0x80010000u | static_cast<uint32_t>(messageType)));
    out.writeString(method);
    out.writeI32(0);
    writeResult(out);
    out.writeMessageEnd();
  });
}

std::string usersReply(const cli::UsersResult& users) {
  return reply("getUsers", protocol::T_REPLY, [&](TBinaryProtocol& out) {
    cli::VantorixCLIService_getUsers_result result;
    result.success = users;
    result.__isset.success = true;
    result.write(&out);
  });
}

std::string versionReply(const std::string& method, int messageType) {
  return reply(method, messageType, [](TBinaryProtocol& out) {
    cli::VantorixCLIService_getVersion_result result;
    result.success.__set_version(1);
    result.__isset.success = true;
    result.write(&out);
  });
}

// The client as the connections build it, over a scripted server that
// sends the given HTTP replies `step` bytes at a time.
struct ClientOverScriptedServer {
  std::shared_ptr<StreamingHttpClient> http;
  std::shared_ptr<CallRecordingProtocol> output;
  cli::VantorixCLIServiceClient client;

  ClientOverScriptedServer(const std::string& incoming, uint32_t step)
      : http(std::make_shared<StreamingHttpClient>(
            std::make_shared<ScriptedTransport>(incoming, step), "srv", "/p",
            ReplyFraming::kMaxBodyBytes)),
        output(std::make_shared<CallRecordingProtocol>(
            std::make_shared<protocol::TMultiplexedProtocol>(makeCappedBinaryProtocol(http),
                                                             "cli"))),
        client(std::make_shared<ReplyReadingProtocol>(http, output->record()), output) {}
};

// The protocol reading one reply body, for the reads of single values.
struct BodyReader {
  std::shared_ptr<StreamingHttpClient> http;
  ReplyReadingProtocol in;

  explicit BodyReader(const std::string& body, bool chunked = false)
      : http(std::make_shared<StreamingHttpClient>(
            std::make_shared<ScriptedTransport>(chunked ? chunkedHttpReply(body) : httpReply(body),
                                                100000),
            "srv", "/p", ReplyFraming::kMaxBodyBytes)),
        in(http, std::make_shared<CallRecord>()) {
    http->flush();
  }
};

cli::UsersResult manyUsers(int count) {
  cli::UsersResult result;
  result.__set_errorNumber(0);
  result.__set_message("ok");
  for (int i = 0; i < count; ++i) {
    kelvora::thrift::common::VXUser user;
    user.__set_name("user" + std::to_string(i));
    user.__set_uid(1000 + i);
    user.__set_description(std::string(i % 50, 'd'));
    user.__set_groups({"Users", "group" + std::to_string(i % 7)});
    result.users.push_back(user);
  }
  result.__isset.users = true;
  return result;
}

// The generated reader gives the same on this protocol, however the bytes
// arrive, as on the library's own binary protocol over the whole message.
TEST(ReplyReadingProtocol, ReadsWhatTheLibrarysBinaryProtocolReads) {
  const std::string message = usersReply(manyUsers(3000));
  ASSERT_GT(message.size(), 2 * StreamingHttpClient::kBodyBufferBytes);

  auto buffer = std::make_shared<TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  TBinaryProtocol library(buffer);
  std::string name;
  protocol::TMessageType type;
  int32_t seqid = 0;
  library.readMessageBegin(name, type, seqid);
  cli::VantorixCLIService_getUsers_presult expected;
  cli::UsersResult expectedUsers;
  expected.success = &expectedUsers;
  expected.read(&library);

  for (uint32_t step : {5u, 1000u, 100000u}) {
    ClientOverScriptedServer stack(httpReply(message), step);
    cli::UsersResult users;
    stack.client.getUsers(users, "session");
    EXPECT_EQ(apache::thrift::to_string(expectedUsers), apache::thrift::to_string(users)) << step;
  }
}

// A size that the rest of the body cannot hold is refused before anything
// is allocated for it; one that it can hold passes. Each element takes at
// least one byte, even an empty struct.
TEST(ReplyReadingProtocol, RefusesSizesTheRestOfTheBodyCannotHold) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
    protocol::TType type;
    uint32_t size = 0;
    const std::string threeStructs = std::string("\x0c\x00\x00\x00\x03", 5) + std::string(3, '\0');
    BodyReader fits(threeStructs, chunked);
    fits.in.readListBegin(type, size);
    EXPECT_EQ(3u, size);
    BodyReader over(std::string("\x0c\x00\x00\x00\x04", 5) + std::string(3, '\0'), chunked);
    EXPECT_THROW(over.in.readListBegin(type, size), TTransportException);

    // The announcement seen in the wild: 2,097,152 users, within the cap.
    BodyReader users(std::string("\x0c\x00\x20\x00\x00", 5) + std::string(95, '\0'), chunked);
    EXPECT_THROW(users.in.readListBegin(type, size), TTransportException);

    protocol::TType keyType;
    BodyReader map(std::string("\x08\x0b\x00\x00\x00\x02", 6) + std::string(15, '\0'), chunked);
    EXPECT_THROW(map.in.readMapBegin(keyType, type, size), TTransportException)
        << "two entries of an i32 and a string take 16 bytes";

    std::string text;
    BodyReader string(std::string("\x00\x00\x10\x00", 4) + "abc", chunked);
    EXPECT_THROW(string.in.readString(text), TTransportException);
    BodyReader sixteenMiB(std::string("\x01\x00\x00\x00", 4) + "abc", chunked);
    EXPECT_THROW(sixteenMiB.in.readString(text), TTransportException) << "within the string cap";
    BodyReader exact(std::string("\x00\x00\x00\x03", 4) + "abc", chunked);
    exact.in.readString(text);
    EXPECT_EQ("abc", text);

    BodyReader capped(std::string("\x0b\x00\x20\x00\x01", 5), chunked);
    try {
      capped.in.readListBegin(type, size);
      FAIL() << "a list over the element cap passed";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType());
    }
  }
}

// No TType ever holds a code that names no type: the refusal holds the code.
TEST(ReplyReadingProtocol, RefusesTypeCodesThatNameNoType) {
  const struct {
    std::string body;
    int8_t code;
  } cases[] = {
      {std::string("\x78\x00\x01", 3), 0x78},                       // field
      {std::string("\x01\x00\x01", 3), 1},                          // field of type void
      {std::string("\x0f\x00\x03\x78\x00\x00\x00\x00", 8), 0x78},   // list element
      {std::string("\x0d\x00\x03\x00\x0b\x00\x00\x00\x00", 9), 0},  // map key stop
      {std::string("\x0e\x00\x03\x88\x00\x00\x00\x00", 8), -0x78},  // set element
  };
  for (const auto& c : cases) {
    BodyReader reader(c.body + std::string(1, '\0'));
    cli::CLIResult result;
    try {
      result.read(&reader.in);
      ADD_FAILURE() << "read without failure";
    } catch (const ReplyMessageError& e) {
      EXPECT_EQ(TProtocolException::INVALID_DATA, e.getType());
      EXPECT_EQ(c.code, std::get<reply_fault::UnknownTypeCode>(e.fault()).code);
    }
  }
}

// The reply check stands at the reply header of the split protocols: a
// reply of another type or name is refused and consumed, the next reply on
// the connection reads as usual; an exception reply passes.
TEST(ReplyReadingProtocol, RefusesRepliesThatDoNotAnswerTheCall) {
  for (int type : {1, 4, 0, 0x78, 0xff}) {  // T_CALL, T_ONEWAY and no types
    ClientOverScriptedServer stack(httpReply(versionReply("getVersion", type)) +
                                       ScriptedTransport::kNextRequest +
                                       httpReply(versionReply("getVersion", protocol::T_REPLY)),
                                   100000);
    cli::VersionInfo version;
    try {
      stack.client.getVersion(version);
      ADD_FAILURE() << "message type " << type << " passed";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::INVALID_DATA, e.getType()) << type;
    }
    stack.client.getVersion(version);
    EXPECT_EQ(1, version.version) << type;
  }

  ClientOverScriptedServer named(httpReply(versionReply("getUser", protocol::T_REPLY)), 100000);
  cli::VersionInfo version;
  EXPECT_THROW(named.client.getVersion(version), TProtocolException);

  ClientOverScriptedServer exception(
      httpReply(
          reply("whatever", protocol::T_EXCEPTION,
                [](TBinaryProtocol& out) {
                  TApplicationException(TApplicationException::UNKNOWN_METHOD, "no").write(&out);
                })),
      100000);
  EXPECT_THROW(exception.client.getVersion(version), ServerException);
}

// The reading protocol is the one judge of whether a body is a Thrift
// message, however its bytes arrive: an empty one is none, nor is one whose
// first word is not version 1 of the binary protocol (a header without a
// version included); one that ends within the version word after bytes of
// it is a message cut short.
TEST(ReplyReadingProtocol, JudgesWhetherABodyIsAThriftMessage) {
  const std::string message = versionReply("getVersion", protocol::T_REPLY);
  const struct {
    const char* label;
    std::string body;
    std::string outcome;
  } cases[] = {
      {"empty", "", "empty"},
      {"a page", "<!DOCTYPE html>", "not a message"},
      {"one byte not the version's", "\x81", "not a message"},
      {"version 2", "\x80\x02" + message.substr(2), "not a message"},
      {"without a version: the name's length first", message.substr(4), "not a message"},
      {"Thrift's compact protocol", std::string("\x82\x21\x00\x0a", 4) + "getVersion",
       "not a message"},
      {"the version's first byte", "\x80", "cut short"},
      {"the version", "\x80\x01", "cut short"},
      {"the version word", message.substr(0, 4), "cut short"},
      {"a message", message, "read"},
      {"a message with the unused byte set", message.substr(0, 2) + "\x7f" + message.substr(3),
       "read"},
  };
  for (const auto& c : cases) {
    for (const std::string& incoming : {httpReply(c.body), chunkedHttpReply(c.body)}) {
      for (uint32_t step : {1u, 100000u}) {
        ClientOverScriptedServer stack(incoming, step);
        std::string outcome;
        try {
          cli::VersionInfo version;
          stack.client.getVersion(version);
          outcome = version.version == 1 ? "read" : "misread";
        } catch (const NotThriftReply& e) {
          outcome = e.body == NotThriftReply::Body::kEmpty ? "empty" : "not a message";
        } catch (const TTransportException& e) {
          outcome = e.getType() == TTransportException::END_OF_FILE ? "cut short" : e.what();
        }
        EXPECT_EQ(c.outcome, outcome) << c.label << " " << incoming.substr(0, 30) << " " << step;
      }
    }
  }
}

// The server's exception is thrown as the data it holds, its message and
// its type as sent, whatever number that is: the client never holds a
// type outside the library's enumeration. It is read as the library reads
// it: a field sent twice counts as sent last, any other is skipped, and
// without a type it is UNKNOWN (0). The exception message is read to its
// end, so that the next reply on the connection reads as usual.
TEST(ReplyReadingProtocol, ThrowsTheServersExceptionAsSent) {
  using Field = std::function<void(TBinaryProtocol&)>;
  const auto message = [](const std::string& text) -> Field {
    return [text](TBinaryProtocol& out) {
      out.writeFieldBegin("message", protocol::T_STRING, 1);
      out.writeString(text);
      out.writeFieldEnd();
    };
  };
  const auto type = [](int32_t number) -> Field {
    return [number](TBinaryProtocol& out) {
      out.writeFieldBegin("type", protocol::T_I32, 2);
      out.writeI32(number);
      out.writeFieldEnd();
    };
  };
  const Field nested = [](TBinaryProtocol& out) {
    out.writeFieldBegin("other", protocol::T_STRUCT, 3);
    out.writeStructBegin("Other");
    out.writeFieldBegin("type", protocol::T_I32, 2);
    out.writeI32(7);
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeFieldEnd();
  };
  const Field typeAsString = [](TBinaryProtocol& out) {
    out.writeFieldBegin("type", protocol::T_STRING, 2);
    out.writeString(std::string("7"));
    out.writeFieldEnd();
  };
  const struct {
    std::vector<Field> fields;
    std::string message;
    int32_t type;
  } cases[] = {
      {{message(""), type(5)}, "", 5},
      {{message("backend says no"), type(10)}, "backend says no", 10},
      {{message(""), type(11)}, "", 11},
      {{type(0x06000005), message("backend says no")}, "backend says no", 0x06000005},
      {{message(""), type(-1)}, "", -1},
      {{}, "", 0},
      {{type(11), message("first"), type(6), message("last")}, "last", 6},
      {{nested, typeAsString, message("m"), type(4)}, "m", 4},
  };
  for (const auto& c : cases) {
    ClientOverScriptedServer stack(httpReply(reply("getVersion", protocol::T_EXCEPTION,
                                                   [&](TBinaryProtocol& out) {
                                                     out.writeStructBegin("TApplicationException");
                                                     for (const Field& field : c.fields) {
                                                       field(out);
                                                     }
                                                     out.writeFieldStop();
                                                     out.writeStructEnd();
                                                   })) +
                                       ScriptedTransport::kNextRequest +
                                       httpReply(versionReply("getVersion", protocol::T_REPLY)),
                                   100000);
    cli::VersionInfo version;
    try {
      stack.client.getVersion(version);
      ADD_FAILURE() << c.type << ": no exception";
    } catch (const ServerException& e) {
      EXPECT_EQ(c.message, e.message()) << c.type;
      EXPECT_EQ(c.type, e.type());
    }
    stack.client.getVersion(version);
    EXPECT_EQ(1, version.version) << c.type;
  }
}

}  // namespace
