#include "testserver/misbehaving_answers.h"

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace testserver {

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using Kind = Misbehaviour::Kind;

// The Thrift bytes of a hostile reply.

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

// A T_REPLY to method whose result holds no field: neither the result
// (field 0) nor a declared exception.
std::string replyWithoutResult(const std::string& method, int32_t seqid) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  out.writeMessageBegin(method, apache::thrift::protocol::T_REPLY, seqid);
  out.writeStructBegin("result");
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
// payload 3) as a hostile server may send it; any other kind: a success
// without payload.
std::string hostileResult(Kind kind, const std::string& method, int32_t seqid) {
  using namespace apache::thrift::protocol;
  return replyWith(method, seqid, [kind](TBinaryProtocol& out) {
    if (kind == Kind::ErrorNumberAsText) {
      out.writeFieldBegin("errorNumber", T_STRING, 1);
      out.writeString(std::string("0"));
      out.writeFieldEnd();
    } else if (kind != Kind::NoErrorNumber) {
      out.writeFieldBegin("errorNumber", T_I32, 1);
      out.writeI32(0);
      out.writeFieldEnd();
    }
    out.writeFieldBegin("message", T_STRING, 2);
    if (kind == Kind::ChunkedOverAnnouncedString) {
      // 16 MiB announced, within the string cap; three bytes follow.
      out.writeI32(16 * 1024 * 1024);
      out.getTransport()->write(reinterpret_cast<const uint8_t*>("abc"), 3);
    } else {
      out.writeString(std::string());
    }
    out.writeFieldEnd();
    if (kind == Kind::OverAnnouncedList || kind == Kind::ChunkedOverAnnouncedList) {
      // Within the element cap, far beyond the bytes that follow: one empty
      // struct.
      out.writeFieldBegin("list", T_LIST, 3);
      out.writeListBegin(T_STRUCT, kind == Kind::OverAnnouncedList ? 2097152 : 2097151);
      out.writeFieldStop();
      out.writeFieldEnd();
    }
  });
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

// The sizes of the chunks that carry a reply with one chunk per element of
// its result's list: what comes before the first element, each element, and
// what follows the last. A reply without a list is one chunk.
std::vector<std::size_t> recordChunks(const std::string& reply) {
  using namespace apache::thrift::protocol;
  auto buffer = std::make_shared<TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(reply.data()),
                static_cast<uint32_t>(reply.size()));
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

// The HTTP bytes of a hostile response.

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

// The answers, one function per way of misbehaving (or a few alike).

HttpAnswer withBody(std::string body) {
  HttpAnswer answer;
  answer.body = std::move(body);
  return answer;
}

HttpAnswer inRawBytes(std::string raw) {
  HttpAnswer answer;
  answer.delivery = HttpAnswer::Delivery::Raw;
  answer.raw = std::move(raw);
  return answer;
}

HttpAnswer dropConnection(const Misbehaviour&, const HandledCall&) {
  HttpAnswer answer;
  answer.action = HttpAnswer::Action::DropConnection;
  return answer;
}

HttpAnswer staySilent(const Misbehaviour&, const HandledCall&) {
  HttpAnswer answer;
  answer.action = HttpAnswer::Action::StaySilent;
  return answer;
}

HttpAnswer closeAfterReply(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  answer.action = HttpAnswer::Action::RespondThenClose;
  return answer;
}

HttpAnswer httpStatus(const Misbehaviour& misbehaviour, const HandledCall&) {
  HttpAnswer answer = HttpAnswer::plainText(
      misbehaviour.status, std::to_string(misbehaviour.status) + " " + misbehaviour.reason + "\n");
  answer.reason = misbehaviour.reason;
  return answer;
}

HttpAnswer capabilityUnset(const Misbehaviour&, const HandledCall& call) {
  return withBody(versionWithoutCapability(call.method, call.seqid));
}

HttpAnswer emptyResult(const Misbehaviour&, const HandledCall& call) {
  return withBody(replyWithoutResult(call.method, call.seqid));
}

HttpAnswer hostileResultAnswer(const Misbehaviour& misbehaviour, const HandledCall& call) {
  return withBody(hostileResult(misbehaviour.kind, call.method, call.seqid));
}

HttpAnswer chunkedHostileResult(const Misbehaviour& misbehaviour, const HandledCall& call) {
  HttpAnswer answer = hostileResultAnswer(misbehaviour, call);
  answer.delivery = HttpAnswer::Delivery::Chunked;
  answer.dripBytes = 16;
  return answer;
}

HttpAnswer emptyRecords(const Misbehaviour& misbehaviour, const HandledCall& call) {
  return withBody(emptyRecordsResult(call.method, call.seqid, misbehaviour.records));
}

HttpAnswer bothFramings(const Misbehaviour&, const HandledCall& call) {
  return inRawBytes(inOneChunk(call.reply, "Transfer-Encoding: chunked\r\nContent-Length: " +
                                               std::to_string(call.reply.size())));
}

HttpAnswer connectionClose(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  answer.keepAlive = false;
  return answer;
}

HttpAnswer replyBeforeRequest(const Misbehaviour& misbehaviour, const HandledCall& call) {
  const std::string early = hostileResult(misbehaviour.kind, misbehaviour.message, call.seqid);
  HttpAnswer answer = withBody(call.reply);
  answer.unasked =
      "HTTP/1.1 200 OK\r\nServer: VTRXtestServer\r\nContent-Type: application/x-thrift\r\n"
      "Content-Length: " +
      std::to_string(early.size()) + "\r\n\r\n" + early;
  return answer;
}

HttpAnswer http10(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  answer.version = 10;
  answer.keepAlive = false;
  return answer;
}

HttpAnswer interimReplies(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  // Framing headers that belong to the interim replies alone.
  answer.interim =
      "HTTP/1.1 100 Continue\r\nContent-Length: 7\r\n\r\n"
      "HTTP/1.1 103 Early Hints\r\nLink: </hints.css>; rel=preload\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  return answer;
}

HttpAnswer prefixNamedHeaders(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  answer.extraFields = {{"Content-Lengthy", "1"}, {"Transfer-Encoding-X", "chunked"}};
  return answer;
}

HttpAnswer longHeaderLines(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  for (char digit = '1'; digit <= '4'; ++digit) {
    answer.extraFields.emplace_back(std::string("X-Long-") + digit, std::string(15000, digit));
  }
  answer.delivery = HttpAnswer::Delivery::DripHeaders;
  answer.dripBytes = 1;
  return answer;
}

HttpAnswer chunkPerRecord(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  answer.delivery = HttpAnswer::Delivery::Chunked;
  answer.chunkSizes = recordChunks(call.reply);
  return answer;
}

HttpAnswer manyShortHeaderLines(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  for (int line = 0; line < 3500; ++line) {
    answer.extraFields.emplace_back("X-Filler-" + std::to_string(line), "short");
  }
  return answer;
}

// The real reply with its header lines ending in a bare LF, or a bare CR.
HttpAnswer bareLineEndings(const Misbehaviour& misbehaviour, const HandledCall& call) {
  const std::string end = misbehaviour.kind == Kind::BareLineFeeds ? "\n" : "\r";
  return inRawBytes("HTTP/1.1 200 OK" + end + "Content-Type: application/x-thrift" + end +
                    "Content-Length: " + std::to_string(call.reply.size()) + end + end +
                    call.reply);
}

HttpAnswer longChunkExtensions(const Misbehaviour&, const HandledCall& call) {
  HttpAnswer answer = withBody(call.reply);
  answer.delivery = HttpAnswer::Delivery::Chunked;
  answer.dripBytes = 1;
  answer.chunkExtension = ";e=" + std::string(65000, 'e');
  return answer;
}

HttpAnswer longTrailers(const Misbehaviour& misbehaviour, const HandledCall& call) {
  const bool withExtensions = misbehaviour.kind == Kind::LongExtensionsAndTrailers;
  HttpAnswer answer = withBody(call.reply);
  answer.delivery = HttpAnswer::Delivery::Chunked;
  answer.dripBytes = call.reply.size();
  answer.chunkExtension = withExtensions ? ";e=" + std::string(40000, 'e') : "";
  answer.trailers = trailerLines(withExtensions ? 40000 : 70000);
  return answer;
}

HttpAnswer chunkedBareLineFeeds(const Misbehaviour&, const HandledCall& call) {
  return inRawBytes(
      inOneChunk(call.reply, "Transfer-Encoding: chunked", "0\r\nX-Checksum: none\n\n"));
}

HttpAnswer chunkedBareCarriageReturns(const Misbehaviour&, const HandledCall& call) {
  return inRawBytes(inOneChunk(call.reply, "Transfer-Encoding: chunked",
                               "0\r\nX-Checksum: none\rX-Records: sent\r"));
}

HttpAnswer chunkExtensionsAndTrailers(const Misbehaviour& misbehaviour, const HandledCall& call) {
  HttpAnswer answer = chunkPerRecord(misbehaviour, call);
  answer.chunkExtension = ";record";
  answer.trailers = "X-Records: sent\r\nX-Checksum: none\r\n";
  return answer;
}

HttpAnswer unaskedTransferCoding(const Misbehaviour&, const HandledCall& call) {
  return inRawBytes(inOneChunk(call.reply, "Transfer-Encoding: gzip, chunked"));
}

// The real reply, announced as far larger than it is.
HttpAnswer hugeAnnouncement(const Misbehaviour& misbehaviour, const HandledCall& call) {
  return inRawBytes(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n") +
                    (misbehaviour.kind == Kind::HugeContentLength
                         ? "Content-Length: 4294967295\r\n\r\n"
                         : "Transfer-Encoding: chunked\r\n\r\n10000001\r\n") +
                    call.reply);
}

// A 200 reply that is no Thrift message.
HttpAnswer notThrift(const Misbehaviour& misbehaviour, const HandledCall&) {
  HttpAnswer answer;
  if (misbehaviour.kind == Kind::HtmlPage) {
    answer.contentType = "text/html; charset=utf-8";
    answer.body =
        "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>\n"
        "<body><h1>We'll be back soon</h1></body></html>\n";
  } else if (misbehaviour.kind == Kind::JsonBody) {
    answer.contentType = "application/json";
    answer.body = "{\"error\": \"service unavailable\"}\n";
  }
  return answer;
}

// The server's exception, as its library writes it.
HttpAnswer applicationException(const Misbehaviour& misbehaviour, const HandledCall& call) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  out.writeMessageBegin(call.method, apache::thrift::protocol::T_EXCEPTION, call.seqid);
  apache::thrift::TApplicationException(
      static_cast<apache::thrift::TApplicationException::TApplicationExceptionType>(
          misbehaviour.errorNumber),
      misbehaviour.message)
      .write(&out);
  out.writeMessageEnd();
  return withBody(buffer->getBufferAsString());
}

HttpAnswer dripping(const Misbehaviour& misbehaviour, const HandledCall& call) {
  static const std::map<Kind, HttpAnswer::Delivery> deliveries = {
      {Kind::DripHeaders, HttpAnswer::Delivery::DripHeaders},
      {Kind::DripBody, HttpAnswer::Delivery::DripBody},
      {Kind::Chunked, HttpAnswer::Delivery::Chunked},
  };
  HttpAnswer answer = withBody(call.reply);
  answer.delivery = deliveries.at(misbehaviour.kind);
  answer.dripBytes = misbehaviour.dripBytes;
  answer.dripInterval = misbehaviour.dripInterval;
  return answer;
}

// A kind that the handler plays itself (e.g. Unauthorized): the handler's reply.
HttpAnswer handlersReply(const Misbehaviour&, const HandledCall& call) {
  return withBody(call.reply);
}

using AnswerFor = HttpAnswer (*)(const Misbehaviour&, const HandledCall&);

// The answer of each kind, in the order of Misbehaviour::Kind.
constexpr AnswerFor kAnswers[] = {
#define MISBEHAVIOUR(kind, factory, reply, answer) answer,
#define MISBEHAVIOUR_WITH_ARGUMENTS(kind, reply, answer) answer,
#include "testserver/misbehaviour_kinds.def"
};

}  // namespace

HttpAnswer misbehavingAnswer(const Misbehaviour& misbehaviour, const HandledCall& call) {
  return kAnswers[static_cast<std::size_t>(misbehaviour.kind)](misbehaviour, call);
}

}  // namespace testserver
