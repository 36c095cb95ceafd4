#include "testserver/request_dispatcher.h"

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>
#include <memory>
#include <sstream>

#include "testserver/admin_handler.h"
#include "testserver/cli_handler.h"

namespace testserver {

const char* const kCliPath = "/thrift/cli/v1/binary";
const char* const kAdminPath = "/thrift/binary";

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TMemoryBuffer;

HttpAnswer plainAnswer(unsigned status, std::string text) {
  HttpAnswer answer;
  answer.status = status;
  answer.contentType = "text/plain";
  answer.body = std::move(text);
  return answer;
}

std::shared_ptr<TMemoryBuffer> readBuffer(const std::string& body) {
  return std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(body.data())),
                                         static_cast<uint32_t>(body.size()),
                                         TMemoryBuffer::OBSERVE);
}

// A protocol that reads no string or list larger than the request itself.
std::shared_ptr<TBinaryProtocol> requestProtocol(const std::string& body) {
  auto size = static_cast<int32_t>(body.size());
  return std::make_shared<TBinaryProtocol>(readBuffer(body), size, size, false, true);
}

// A whole 200 reply whose body is one chunk, under the framing headers
// given (their lines without the last line break), ending in lastChunk.
std::string inOneChunk(const std::string& body, const std::string& framing,
                       const std::string& lastChunk = "0\r\n\r\n") {
  std::ostringstream size;
  size << std::hex << body.size();
  return "HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n" + framing + "\r\n\r\n" +
         size.str() + "\r\n" + body + "\r\n" + lastChunk;
}

// Trailer lines of some `bytes` bytes in all.
std::string trailerLines(std::size_t bytes) {
  std::string lines;
  for (int line = 0; lines.size() < bytes; ++line) {
    lines += "X-Trailer-" + std::to_string(line) + ": " + std::string(1000, 't') + "\r\n";
  }
  return lines;
}

// A T_REPLY to method whose result (field 0) is the struct that fill writes.
std::string replyWith(const std::string& method, int32_t seqid,
                      const std::function<void(TBinaryProtocol&)>& fill) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  out.writeMessageBegin(method, apache::thrift::protocol::T_REPLY, seqid);
  out.writeStructBegin("result");
  out.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
  out.writeStructBegin("Result");
  fill(out);
  out.writeFieldStop();
  out.writeStructEnd();
  out.writeFieldEnd();
  out.writeFieldStop();
  out.writeStructEnd();
  out.writeMessageEnd();
  return buffer->getBufferAsString();
}

// The getVersion reply with version 1 and no capability field at all, which
// the generated writer cannot produce for the CLI service's VersionInfo.
std::string versionWithoutCapability(const std::string& method, int32_t seqid) {
  return replyWith(method, seqid, [](TBinaryProtocol& out) {
    out.writeFieldBegin("version", apache::thrift::protocol::T_BYTE, 1);
    out.writeByte(1);
    out.writeFieldEnd();
  });
}

// The result of a CLI user or group method (errorNumber 1, message 2,
// payload 3) as a hostile server may send it.
std::string hostileResult(Misbehaviour::Kind kind, const std::string& method, int32_t seqid) {
  using namespace apache::thrift::protocol;
  return replyWith(method, seqid, [kind](TBinaryProtocol& out) {
    if (kind == Misbehaviour::Kind::ErrorNumberAsText) {
      out.writeFieldBegin("errorNumber", T_STRING, 1);
      out.writeString(std::string("0"));
      out.writeFieldEnd();
    } else if (kind != Misbehaviour::Kind::NoErrorNumber) {
      out.writeFieldBegin("errorNumber", T_I32, 1);
      out.writeI32(0);
      out.writeFieldEnd();
    }
    out.writeFieldBegin("message", T_STRING, 2);
    if (kind == Misbehaviour::Kind::ChunkedOverAnnouncedString) {
      // 16 MiB announced, within the string cap; three bytes follow.
      out.writeI32(16 * 1024 * 1024);
      out.getTransport()->write(reinterpret_cast<const uint8_t*>("abc"), 3);
    } else {
      out.writeString(std::string());
    }
    out.writeFieldEnd();
    if (kind == Misbehaviour::Kind::OverAnnouncedList ||
        kind == Misbehaviour::Kind::ChunkedOverAnnouncedList) {
      // Within the element cap, far beyond the bytes that follow: one empty
      // struct.
      out.writeFieldBegin("list", T_LIST, 3);
      out.writeListBegin(T_STRUCT,
                         kind == Misbehaviour::Kind::OverAnnouncedList ? 2097152 : 2097151);
      out.writeFieldStop();
      out.writeFieldEnd();
    }
  });
}

// The sizes of the chunks that carry a reply with one chunk per element of
// its result's list: what comes before the first element, each element, and
// what follows the last. A reply without a list is one chunk.
std::vector<std::size_t> recordChunks(const std::string& reply) {
  using namespace apache::thrift::protocol;
  const auto buffer = readBuffer(reply);
  TBinaryProtocol in(buffer);
  const auto at = [&] { return reply.size() - buffer->available_read(); };
  std::vector<std::size_t> chunks;
  std::size_t chunkStart = 0;
  const auto cutAt = [&](std::size_t end) {
    if (end > chunkStart) {
      chunks.push_back(end - chunkStart);
      chunkStart = end;
    }
  };
  std::string name;
  TMessageType messageType;
  int32_t seqid;
  TType type;
  int16_t id;
  in.readMessageBegin(name, messageType, seqid);
  in.readStructBegin(name);
  in.readFieldBegin(name, type, id);
  if (type == T_STRUCT) {
    in.readStructBegin(name);
    for (in.readFieldBegin(name, type, id); type != T_STOP; in.readFieldBegin(name, type, id)) {
      if (type != T_LIST) {
        in.skip(type);
        continue;
      }
      TType elementType;
      uint32_t elements;
      in.readListBegin(elementType, elements);
      for (uint32_t element = 0; element < elements; ++element) {
        cutAt(at());
        in.skip(elementType);
      }
      cutAt(at());
    }
  }
  cutAt(reply.size());
  return chunks;
}

// The result of getUsers, getGroups, getUser or getGroup whose records carry
// nothing: a list of `records` structs with only their field stop, or one
// user or group whose list of names holds 500,000 empty strings.
std::string emptyRecordsResult(const std::string& method, int32_t seqid, uint32_t records) {
  using namespace apache::thrift::protocol;
  return replyWith(method, seqid, [&method, records](TBinaryProtocol& out) {
    out.writeFieldBegin("errorNumber", T_I32, 1);
    out.writeI32(0);
    out.writeFieldEnd();
    out.writeFieldBegin("message", T_STRING, 2);
    out.writeString(std::string());
    out.writeFieldEnd();
    if (method == "getUsers" || method == "getGroups") {
      out.writeFieldBegin("list", T_LIST, 3);
      out.writeListBegin(T_STRUCT, records);
      const std::string stops(records, static_cast<char>(T_STOP));
      out.getTransport()->write(reinterpret_cast<const uint8_t*>(stops.data()), records);
      out.writeFieldEnd();
      return;
    }
    constexpr uint32_t kNames = 500000;
    const bool user = method == "getUser";
    out.writeFieldBegin(user ? "user" : "group", T_STRUCT, 3);
    out.writeFieldBegin("name", T_STRING, user ? 4 : 3);
    out.writeString(std::string(user ? "demo1" : "Users"));
    out.writeFieldEnd();
    out.writeFieldBegin("names", T_LIST, user ? 8 : 5);
    out.writeListBegin(T_STRING, kNames);
    const std::string emptyStrings(4 * kNames, '\0');
    out.getTransport()->write(reinterpret_cast<const uint8_t*>(emptyStrings.data()), 4 * kNames);
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeFieldEnd();
  });
}

std::shared_ptr<apache::thrift::TProcessor> processorFor(const std::string& path,
                                                         CallContext& context) {
  auto multiplexed = std::make_shared<apache::thrift::TMultiplexedProcessor>();
  if (path == kCliPath) {
    multiplexed->registerProcessor(
        "cli", std::make_shared<kelvora::thrift::cli::VantorixCLIServiceProcessor>(
                   std::make_shared<CliHandler>(context)));
  } else {
    multiplexed->registerProcessor("vx",
                                   std::make_shared<kelvora::thrift::VantorixServiceProcessor>(
                                       std::make_shared<AdminHandler>(context)));
  }
  return multiplexed;
}

}  // namespace

HttpAnswer RequestDispatcher::dispatch(const HttpRequest& request) {
  RecordedCall call;
  call.connection = request.connection;
  call.host = request.host;
  call.path = request.target;

  if (request.target != kCliPath && request.target != kAdminPath) {
    state_.calls.add(call);
    return plainAnswer(404, "Not Found\n");
  }
  if (request.verb != "POST") {
    state_.calls.add(call);
    return plainAnswer(405, "Method Not Allowed\n");
  }

  int32_t seqid = 0;
  try {
    TMessageType type;
    requestProtocol(request.body)->readMessageBegin(call.messageName, type, seqid);
  } catch (const std::exception&) {
    state_.calls.add(call);
    return plainAnswer(400, "Bad Request: not a Thrift binary message\n");
  }
  auto colon = call.messageName.find(':');
  if (colon != std::string::npos) {
    call.service = call.messageName.substr(0, colon);
    call.method = call.messageName.substr(colon + 1);
  } else {
    call.method = call.messageName;
  }

  CallContext context{state_, call, state_.misbehaviour.onCall(call.messageName)};
  auto prepared = state_.preparedReplies.find(request.target, request.body, call.method);
  if (prepared && !context.misbehaviour) {
    state_.calls.add(call);
    HttpAnswer answer;
    answer.preparedBody = std::move(prepared);
    return answer;
  }
  auto output = std::make_shared<TMemoryBuffer>();
  try {
    processorFor(request.target, context)
        ->process(requestProtocol(request.body), std::make_shared<TBinaryProtocol>(output),
                  nullptr);
  } catch (const std::exception&) {
    // The processor has written its exception reply where it could; a
    // message it could not even read leaves the output empty.
  }
  state_.calls.add(call);

  HttpAnswer answer;
  if (context.misbehaviour) {
    switch (context.misbehaviour->kind) {
      case Misbehaviour::Kind::DropConnection:
        answer.action = HttpAnswer::Action::DropConnection;
        return answer;
      case Misbehaviour::Kind::Silent:
        answer.action = HttpAnswer::Action::StaySilent;
        return answer;
      case Misbehaviour::Kind::CloseAfterReply:
        answer.action = HttpAnswer::Action::RespondThenClose;
        break;
      case Misbehaviour::Kind::HttpStatus: {
        const Misbehaviour& status = *context.misbehaviour;
        answer =
            plainAnswer(status.status, std::to_string(status.status) + " " + status.reason + "\n");
        answer.reason = status.reason;
        return answer;
      }
      case Misbehaviour::Kind::CapabilityUnset:
        answer.body = versionWithoutCapability(call.method, seqid);
        return answer;
      case Misbehaviour::Kind::NoErrorNumber:
      case Misbehaviour::Kind::ErrorNumberAsText:
      case Misbehaviour::Kind::OverAnnouncedList:
        answer.body = hostileResult(context.misbehaviour->kind, call.method, seqid);
        return answer;
      case Misbehaviour::Kind::ChunkedOverAnnouncedList:
      case Misbehaviour::Kind::ChunkedOverAnnouncedString:
        answer.body = hostileResult(context.misbehaviour->kind, call.method, seqid);
        answer.delivery = HttpAnswer::Delivery::Chunked;
        answer.dripBytes = 16;
        return answer;
      case Misbehaviour::Kind::EmptyRecords:
        answer.body = emptyRecordsResult(call.method, seqid, context.misbehaviour->records);
        return answer;
      case Misbehaviour::Kind::BothFramings: {
        const std::string body = output->getBufferAsString();
        answer.delivery = HttpAnswer::Delivery::Raw;
        answer.raw = inOneChunk(
            body, "Transfer-Encoding: chunked\r\nContent-Length: " + std::to_string(body.size()));
        return answer;
      }
      case Misbehaviour::Kind::ConnectionClose:
        answer.keepAlive = false;
        break;
      case Misbehaviour::Kind::ReplyBeforeRequest: {
        const std::string early = hostileResult(Misbehaviour::Kind::ReplyBeforeRequest,
                                                context.misbehaviour->message, seqid);
        answer.unasked =
            "HTTP/1.1 200 OK\r\nServer: VTRXtestServer\r\nContent-Type: application/x-thrift\r\n"
            "Content-Length: " +
            std::to_string(early.size()) + "\r\n\r\n" + early;
        break;
      }
      case Misbehaviour::Kind::Http10:
        answer.version = 10;
        answer.keepAlive = false;
        break;
      case Misbehaviour::Kind::InterimReplies:
        // Framing headers that belong to the interim replies alone.
        answer.interim =
            "HTTP/1.1 100 Continue\r\nContent-Length: 7\r\n\r\n"
            "HTTP/1.1 103 Early Hints\r\nLink: </hints.css>; rel=preload\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        break;
      case Misbehaviour::Kind::PrefixNamedHeaders:
        answer.extraFields = {{"Content-Lengthy", "1"}, {"Transfer-Encoding-X", "chunked"}};
        break;
      case Misbehaviour::Kind::LongHeaderLines:
        for (char digit = '1'; digit <= '4'; ++digit) {
          answer.extraFields.emplace_back(std::string("X-Long-") + digit,
                                          std::string(15000, digit));
        }
        answer.delivery = HttpAnswer::Delivery::DripHeaders;
        answer.dripBytes = 1;
        break;
      case Misbehaviour::Kind::ChunkPerRecord:
        answer.delivery = HttpAnswer::Delivery::Chunked;
        answer.chunkSizes = recordChunks(output->getBufferAsString());
        break;
      case Misbehaviour::Kind::ManyShortHeaderLines:
        for (int line = 0; line < 3500; ++line) {
          answer.extraFields.emplace_back("X-Filler-" + std::to_string(line), "short");
        }
        break;
      case Misbehaviour::Kind::BareLineFeeds:
      case Misbehaviour::Kind::BareCarriageReturns: {
        const std::string body = output->getBufferAsString();
        const std::string end =
            context.misbehaviour->kind == Misbehaviour::Kind::BareLineFeeds ? "\n" : "\r";
        answer.delivery = HttpAnswer::Delivery::Raw;
        answer.raw = "HTTP/1.1 200 OK" + end + "Content-Type: application/x-thrift" + end +
                     "Content-Length: " + std::to_string(body.size()) + end + end + body;
        return answer;
      }
      case Misbehaviour::Kind::LongChunkExtensions:
        answer.delivery = HttpAnswer::Delivery::Chunked;
        answer.dripBytes = 1;
        answer.chunkExtension = ";e=" + std::string(65000, 'e');
        break;
      case Misbehaviour::Kind::LongTrailers:
      case Misbehaviour::Kind::LongExtensionsAndTrailers: {
        const bool both =
            context.misbehaviour->kind == Misbehaviour::Kind::LongExtensionsAndTrailers;
        answer.delivery = HttpAnswer::Delivery::Chunked;
        answer.dripBytes = output->getBufferAsString().size();
        answer.chunkExtension = both ? ";e=" + std::string(40000, 'e') : "";
        answer.trailers = trailerLines(both ? 40000 : 70000);
        break;
      }
      case Misbehaviour::Kind::ChunkedBareLineFeeds:
        answer.delivery = HttpAnswer::Delivery::Raw;
        answer.raw = inOneChunk(output->getBufferAsString(), "Transfer-Encoding: chunked",
                                "0\r\nX-Checksum: none\n\n");
        return answer;
      case Misbehaviour::Kind::ChunkedBareCarriageReturns:
        answer.delivery = HttpAnswer::Delivery::Raw;
        answer.raw = inOneChunk(output->getBufferAsString(), "Transfer-Encoding: chunked",
                                "0\r\nX-Checksum: none\rX-Records: sent\r");
        return answer;
      case Misbehaviour::Kind::ChunkExtensionsAndTrailers:
        answer.delivery = HttpAnswer::Delivery::Chunked;
        answer.chunkSizes = recordChunks(output->getBufferAsString());
        answer.chunkExtension = ";record";
        answer.trailers = "X-Records: sent\r\nX-Checksum: none\r\n";
        break;
      case Misbehaviour::Kind::UnaskedTransferCoding:
        answer.delivery = HttpAnswer::Delivery::Raw;
        answer.raw = inOneChunk(output->getBufferAsString(), "Transfer-Encoding: gzip, chunked");
        return answer;
      case Misbehaviour::Kind::HugeContentLength:
      case Misbehaviour::Kind::HugeChunk:
        // The real reply, announced as far larger than it is.
        answer.delivery = HttpAnswer::Delivery::Raw;
        answer.raw = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n") +
                     (context.misbehaviour->kind == Misbehaviour::Kind::HugeContentLength
                          ? "Content-Length: 4294967295\r\n\r\n"
                          : "Transfer-Encoding: chunked\r\n\r\n10000001\r\n") +
                     output->getBufferAsString();
        return answer;
      case Misbehaviour::Kind::DripHeaders:
      case Misbehaviour::Kind::DripBody:
      case Misbehaviour::Kind::Chunked:
        answer.delivery = context.misbehaviour->kind == Misbehaviour::Kind::DripHeaders
                              ? HttpAnswer::Delivery::DripHeaders
                          : context.misbehaviour->kind == Misbehaviour::Kind::DripBody
                              ? HttpAnswer::Delivery::DripBody
                              : HttpAnswer::Delivery::Chunked;
        answer.dripBytes = context.misbehaviour->dripBytes;
        answer.dripInterval = context.misbehaviour->dripInterval;
        break;
      default:
        break;
    }
  }
  answer.body = output->getBufferAsString();
  if (answer.body.empty())
    return plainAnswer(400, "Bad Request: unreadable Thrift call\n");
  if (!context.misbehaviour) {
    state_.preparedReplies.keep(request.target, request.body, call.method, answer.body);
  }
  return answer;
}

}  // namespace testserver
