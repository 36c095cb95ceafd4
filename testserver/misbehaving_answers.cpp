#include "testserver/misbehaving_answers.h"

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <variant>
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

// How a hostile result of a CLI user or group method (errorNumber 1,
// message 2, payload 3) departs from a success without payload.
struct ResultShape {
  enum class ErrorNumber { Zero, Missing, AsText };
  ErrorNumber errorNumber = ErrorNumber::Zero;  // AsText: the string "0"
  // A message announcing so many bytes and holding three; none: empty.
  std::optional<int32_t> announcedMessageBytes;
  // A list announcing so many elements and holding one empty struct; none:
  // no list.
  std::optional<uint32_t> announcedListElements;
};

// The result of a CLI user or group method shaped as `shape` says.
std::string hostileResult(const ResultShape& shape, const std::string& method, int32_t seqid) {
  using namespace apache::thrift::protocol;
  return replyWith(method, seqid, [&shape](TBinaryProtocol& out) {
    if (shape.errorNumber == ResultShape::ErrorNumber::AsText) {
      out.writeFieldBegin("errorNumber", T_STRING, 1);
      out.writeString(std::string("0"));
      out.writeFieldEnd();
    } else if (shape.errorNumber == ResultShape::ErrorNumber::Zero) {
      out.writeFieldBegin("errorNumber", T_I32, 1);
      out.writeI32(0);
      out.writeFieldEnd();
    }
    out.writeFieldBegin("message", T_STRING, 2);
    if (shape.announcedMessageBytes) {
      out.writeI32(*shape.announcedMessageBytes);
      out.getTransport()->write(reinterpret_cast<const uint8_t*>("abc"), 3);
    } else {
      out.writeString(std::string());
    }
    out.writeFieldEnd();
    if (shape.announcedListElements) {
      out.writeFieldBegin("list", T_LIST, 3);
      out.writeListBegin(T_STRUCT, *shape.announcedListElements);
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

// The answers, one function per way of misbehaving.

using Chunks = HttpResponse::Chunks;
using Trickle = HttpResponse::Trickle;

HttpResponse withBody(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

// A kind that the handler plays itself (e.g. Unauthorized): the handler's reply.
HttpAnswer handlersReply(const Misbehaviour&, const HandledCall& call) {
  return withBody(call.reply);
}

HttpAnswer dropConnection(const Misbehaviour&, const HandledCall&) {
  return DropConnection{};
}

HttpAnswer httpStatus(const Misbehaviour& misbehaviour, const HandledCall&) {
  const auto& line = std::get<Misbehaviour::StatusLine>(misbehaviour.details);
  HttpResponse response =
      HttpResponse::plainText(line.status, std::to_string(line.status) + " " + line.reason + "\n");
  response.reason = line.reason;
  return response;
}

HttpAnswer staySilent(const Misbehaviour&, const HandledCall&) {
  return StaySilent{};
}

HttpAnswer closeAfterReply(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  response.closeAfter = true;
  return response;
}

HttpAnswer capabilityUnset(const Misbehaviour&, const HandledCall& call) {
  return withBody(versionWithoutCapability(call.method, call.seqid));
}

HttpAnswer dripHeaders(const Misbehaviour& misbehaviour, const HandledCall& call) {
  const auto& drip = std::get<Misbehaviour::Drip>(misbehaviour.details);
  HttpResponse response = withBody(call.reply);
  response.delivery = Trickle{false, drip.bytes, drip.interval};
  return response;
}

HttpAnswer dripBody(const Misbehaviour& misbehaviour, const HandledCall& call) {
  const auto& drip = std::get<Misbehaviour::Drip>(misbehaviour.details);
  HttpResponse response = withBody(call.reply);
  response.delivery = Trickle{true, drip.bytes, drip.interval};
  return response;
}

// The real reply, announced by `framing` (its header lines and what
// follows them) as far larger than it is.
RawBytes hugeAnnouncement(const std::string& framing, const HandledCall& call) {
  return RawBytes{"HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n" + framing +
                  call.reply};
}

HttpAnswer hugeContentLength(const Misbehaviour&, const HandledCall& call) {
  return hugeAnnouncement("Content-Length: 4294967295\r\n\r\n", call);
}

HttpAnswer hugeChunk(const Misbehaviour&, const HandledCall& call) {
  return hugeAnnouncement("Transfer-Encoding: chunked\r\n\r\n10000001\r\n", call);
}

HttpAnswer noErrorNumber(const Misbehaviour&, const HandledCall& call) {
  return withBody(
      hostileResult({ResultShape::ErrorNumber::Missing, {}, {}}, call.method, call.seqid));
}

HttpAnswer emptyResult(const Misbehaviour&, const HandledCall& call) {
  return withBody(replyWithoutResult(call.method, call.seqid));
}

HttpAnswer errorNumberAsText(const Misbehaviour&, const HandledCall& call) {
  return withBody(
      hostileResult({ResultShape::ErrorNumber::AsText, {}, {}}, call.method, call.seqid));
}

// Within the element cap, far beyond the bytes that follow: one empty struct.
HttpAnswer overAnnouncedList(const Misbehaviour&, const HandledCall& call) {
  return withBody(
      hostileResult({ResultShape::ErrorNumber::Zero, {}, 2097152}, call.method, call.seqid));
}

HttpResponse inChunksOf16Bytes(std::string body) {
  HttpResponse response = withBody(std::move(body));
  Chunks chunks;
  chunks.bytes = 16;
  response.delivery = chunks;
  return response;
}

HttpAnswer chunkedOverAnnouncedList(const Misbehaviour&, const HandledCall& call) {
  return inChunksOf16Bytes(
      hostileResult({ResultShape::ErrorNumber::Zero, {}, 2097151}, call.method, call.seqid));
}

// 16 MiB announced, within the string cap; three bytes follow.
HttpAnswer chunkedOverAnnouncedString(const Misbehaviour&, const HandledCall& call) {
  return inChunksOf16Bytes(hostileResult({ResultShape::ErrorNumber::Zero, 16 * 1024 * 1024, {}},
                                         call.method, call.seqid));
}

HttpAnswer bothFramings(const Misbehaviour&, const HandledCall& call) {
  return RawBytes{inOneChunk(call.reply, "Transfer-Encoding: chunked\r\nContent-Length: " +
                                             std::to_string(call.reply.size()))};
}

HttpAnswer connectionClose(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  response.keepAlive = false;
  return response;
}

HttpAnswer http10(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  response.version = 10;
  response.keepAlive = false;
  return response;
}

HttpAnswer interimReplies(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  // Framing headers that belong to the interim replies alone.
  response.interim =
      "HTTP/1.1 100 Continue\r\nContent-Length: 7\r\n\r\n"
      "HTTP/1.1 103 Early Hints\r\nLink: </hints.css>; rel=preload\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  return response;
}

HttpAnswer prefixNamedHeaders(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  response.extraFields = {{"Content-Lengthy", "1"}, {"Transfer-Encoding-X", "chunked"}};
  return response;
}

HttpAnswer longHeaderLines(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  for (char digit = '1'; digit <= '4'; ++digit) {
    response.extraFields.emplace_back(std::string("X-Long-") + digit, std::string(15000, digit));
  }
  response.delivery = Trickle{false, 1, std::chrono::milliseconds(0)};
  return response;
}

HttpAnswer chunked(const Misbehaviour& misbehaviour, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  Chunks chunks;
  chunks.bytes = std::get<Misbehaviour::ChunkSize>(misbehaviour.details).bytes;
  response.delivery = chunks;
  return response;
}

// The real reply in one chunk per element of its list, with the extension
// and trailers given.
HttpResponse chunkedPerRecord(const HandledCall& call, std::string extension,
                              std::string trailers) {
  HttpResponse response = withBody(call.reply);
  Chunks chunks;
  chunks.firstSizes = recordChunks(call.reply);
  chunks.extension = std::move(extension);
  chunks.trailers = std::move(trailers);
  response.delivery = std::move(chunks);
  return response;
}

HttpAnswer chunkPerRecord(const Misbehaviour&, const HandledCall& call) {
  return chunkedPerRecord(call, "", "");
}

HttpAnswer manyShortHeaderLines(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  for (int line = 0; line < 3500; ++line) {
    response.extraFields.emplace_back("X-Filler-" + std::to_string(line), "short");
  }
  return response;
}

// The real reply with its header lines ending in `end`.
RawBytes withLineEndings(const std::string& end, const HandledCall& call) {
  return RawBytes{"HTTP/1.1 200 OK" + end + "Content-Type: application/x-thrift" + end +
                  "Content-Length: " + std::to_string(call.reply.size()) + end + end + call.reply};
}

HttpAnswer bareLineFeeds(const Misbehaviour&, const HandledCall& call) {
  return withLineEndings("\n", call);
}

HttpAnswer bareCarriageReturns(const Misbehaviour&, const HandledCall& call) {
  return withLineEndings("\r", call);
}

HttpAnswer unaskedTransferCoding(const Misbehaviour&, const HandledCall& call) {
  return RawBytes{inOneChunk(call.reply, "Transfer-Encoding: gzip, chunked")};
}

HttpAnswer longChunkExtensions(const Misbehaviour&, const HandledCall& call) {
  HttpResponse response = withBody(call.reply);
  Chunks chunks;
  chunks.bytes = 1;
  chunks.extension = ";e=" + std::string(65000, 'e');
  response.delivery = std::move(chunks);
  return response;
}

// The real reply in one chunk, its chunk line with `extension`, then
// trailers of some `trailerBytes` bytes.
HttpResponse inOneChunkWithTrailers(const HandledCall& call, std::string extension,
                                    std::size_t trailerBytes) {
  HttpResponse response = withBody(call.reply);
  Chunks chunks;
  chunks.bytes = call.reply.size();
  chunks.extension = std::move(extension);
  chunks.trailers = trailerLines(trailerBytes);
  response.delivery = std::move(chunks);
  return response;
}

HttpAnswer longTrailers(const Misbehaviour&, const HandledCall& call) {
  return inOneChunkWithTrailers(call, "", 70000);
}

HttpAnswer longExtensionsAndTrailers(const Misbehaviour&, const HandledCall& call) {
  return inOneChunkWithTrailers(call, ";e=" + std::string(40000, 'e'), 40000);
}

HttpAnswer chunkedBareLineFeeds(const Misbehaviour&, const HandledCall& call) {
  return RawBytes{
      inOneChunk(call.reply, "Transfer-Encoding: chunked", "0\r\nX-Checksum: none\n\n")};
}

HttpAnswer chunkedBareCarriageReturns(const Misbehaviour&, const HandledCall& call) {
  return RawBytes{inOneChunk(call.reply, "Transfer-Encoding: chunked",
                             "0\r\nX-Checksum: none\rX-Records: sent\r")};
}

HttpAnswer chunkExtensionsAndTrailers(const Misbehaviour&, const HandledCall& call) {
  return chunkedPerRecord(call, ";record", "X-Records: sent\r\nX-Checksum: none\r\n");
}

HttpAnswer replyBeforeRequest(const Misbehaviour& misbehaviour, const HandledCall& call) {
  const std::string& nextMethod =
      std::get<Misbehaviour::EarlyReply>(misbehaviour.details).nextMethod;
  const std::string early = hostileResult(ResultShape{}, nextMethod, call.seqid);
  HttpResponse response = withBody(call.reply);
  response.unasked =
      "HTTP/1.1 200 OK\r\nServer: VTRXtestServer\r\nContent-Type: application/x-thrift\r\n"
      "Content-Length: " +
      std::to_string(early.size()) + "\r\n\r\n" + early;
  return response;
}

HttpAnswer emptyRecords(const Misbehaviour& misbehaviour, const HandledCall& call) {
  return withBody(emptyRecordsResult(
      call.method, call.seqid, std::get<Misbehaviour::RecordCount>(misbehaviour.details).records));
}

// A 200 reply with a body of contentType that is no Thrift message.
HttpResponse notThrift(std::string contentType, std::string body) {
  HttpResponse response;
  response.contentType = std::move(contentType);
  response.body = std::move(body);
  return response;
}

HttpAnswer htmlPage(const Misbehaviour&, const HandledCall&) {
  return notThrift("text/html; charset=utf-8",
                   "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>\n"
                   "<body><h1>We'll be back soon</h1></body></html>\n");
}

HttpAnswer jsonBody(const Misbehaviour&, const HandledCall&) {
  return notThrift("application/json", "{\"error\": \"service unavailable\"}\n");
}

HttpAnswer emptyBody(const Misbehaviour&, const HandledCall&) {
  return notThrift("application/x-thrift", "");
}

// The server's exception, as its library writes it.
HttpAnswer applicationException(const Misbehaviour& misbehaviour, const HandledCall& call) {
  const auto& error = std::get<Misbehaviour::ApplicationError>(misbehaviour.details);
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  out.writeMessageBegin(call.method, apache::thrift::protocol::T_EXCEPTION, call.seqid);
  apache::thrift::TApplicationException(
      static_cast<apache::thrift::TApplicationException::TApplicationExceptionType>(error.type),
      error.message)
      .write(&out);
  out.writeMessageEnd();
  return withBody(buffer->getBufferAsString());
}

// A status with a page; the page stalls after the bytes sent of it.
HttpAnswer errorPage(const Misbehaviour& misbehaviour, const HandledCall&) {
  const auto& page = std::get<Misbehaviour::Page>(misbehaviour.details);
  if (page.sentBytes) {
    return RawBytes{"HTTP/1.1 " + std::to_string(page.status.status) + " " + page.status.reason +
                    "\r\nContent-Type: " + page.contentType +
                    "\r\nContent-Length: " + std::to_string(page.body.size()) + "\r\n\r\n" +
                    page.body.substr(0, *page.sentBytes)};
  }
  HttpResponse response;
  response.status = page.status.status;
  response.reason = page.status.reason;
  response.contentType = page.contentType;
  response.body = page.body;
  if (page.chunkBytes > 0) {
    Chunks chunks;
    chunks.bytes = page.chunkBytes;
    response.delivery = chunks;
  }
  return response;
}

// Whether the handler makes the call's reply (Kept: the handler may play
// the misbehaviour itself) or abandons the call and leaves the database
// untouched, the network layer answering in its place (Replaced).
enum class Reply { Kept, Replaced };

using AnswerFor = HttpAnswer (*)(const Misbehaviour&, const HandledCall&);

// One way of misbehaving: its kind, whether the handler's reply is kept,
// and the function that answers the call.
struct Row {
  Kind kind;
  Reply reply;
  AnswerFor answer;
};

// Every way the test server can misbehave on a call, one row each, in the
// order of Misbehaviour::Kind; each is made by the factory of its name in
// misbehaviour.h (Kind::HtmlPage by Misbehaviour::htmlPage()).
constexpr Row kRows[] = {
    // The call throws the declared Unauthorized.
    {Kind::Unauthorized, Reply::Kept, handlersReply},
    // The result carries errorNumber and message.
    {Kind::ErrorNumber, Reply::Kept, handlersReply},
    // The connection is closed without a reply.
    {Kind::DropConnection, Reply::Replaced, dropConnection},
    // An HTTP status with its reason phrase, as a gateway answers for a
    // server that is down; a short text body.
    {Kind::HttpStatus, Reply::Replaced, httpStatus},
    // The request is read and never answered.
    {Kind::Silent, Reply::Replaced, staySilent},
    // The reply is sent as on a kept-alive connection, then the socket is
    // closed without telling the client (the end of the stream comes with
    // the reply's last bytes).
    {Kind::CloseAfterReply, Reply::Kept, closeAfterReply},
    // getVersion: version 2, capability flag true.
    {Kind::VersionNotOne, Reply::Kept, handlersReply},
    // getVersion: version 1, capability flag not sent.
    {Kind::CapabilityUnset, Reply::Replaced, capabilityUnset},
    // getVersion: version 1, capability flag false.
    {Kind::CapabilityFalse, Reply::Kept, handlersReply},

    // What a hostile server can do to the reply of a call:
    // the whole reply trickles, so many bytes every interval;
    {Kind::DripHeaders, Reply::Kept, dripHeaders},
    // the headers at once, then the body trickles;
    {Kind::DripBody, Reply::Kept, dripBody},
    // Content-Length 4294967295, a few body bytes, then silence;
    {Kind::HugeContentLength, Reply::Replaced, hugeContentLength},
    // a chunk announcing 256 MiB + 1, a few bytes, then silence;
    {Kind::HugeChunk, Reply::Replaced, hugeChunk},
    // a result with its message and without errorNumber;
    {Kind::NoErrorNumber, Reply::Replaced, noErrorNumber},
    // a result that holds no field at all: neither the call's result nor a
    // declared exception (getVersion too);
    {Kind::EmptyResult, Reply::Replaced, emptyResult},
    // a result whose errorNumber comes as a string ("0");
    {Kind::ErrorNumberAsText, Reply::Replaced, errorNumberAsText},
    // a result whose list (field 3) announces 2,097,152 elements and holds
    // one;
    {Kind::OverAnnouncedList, Reply::Replaced, overAnnouncedList},
    // the same in a chunked reply of about 100 bytes: the list (users or
    // groups) announcing 2,097,151 elements,
    {Kind::ChunkedOverAnnouncedList, Reply::Replaced, chunkedOverAnnouncedList},
    // or the message (field 2) announcing 16 MiB and holding a few bytes;
    {Kind::ChunkedOverAnnouncedString, Reply::Replaced, chunkedOverAnnouncedString},
    // the real reply chunked, with a Content-Length as well.
    {Kind::BothFramings, Reply::Replaced, bothFramings},

    // Not hostile, framing as HTTP/1.1 allows:
    // the real reply says Connection: close; the server then closes;
    {Kind::ConnectionClose, Reply::Kept, connectionClose},
    // the real reply as HTTP/1.0 without keep-alive; then closes;
    {Kind::Http10, Reply::Kept, http10},
    // 100 and 103 with framing headers of their own before the reply;
    {Kind::InterimReplies, Reply::Kept, interimReplies},
    // Content-Lengthy and Transfer-Encoding-X beside the real framing;
    {Kind::PrefixNamedHeaders, Reply::Kept, prefixNamedHeaders},
    // four header lines of 15,000 bytes, and the whole reply trickling in
    // TLS records of one byte;
    {Kind::LongHeaderLines, Reply::Kept, longHeaderLines},
    // the real reply in chunks of the size given (chunked encoding);
    {Kind::Chunked, Reply::Kept, chunked},
    // the real reply chunked with one chunk per element of its list (users
    // or groups), as a server that streams as it serializes.
    {Kind::ChunkPerRecord, Reply::Kept, chunkPerRecord},

    // Hostile, and ending in a failed call:
    // the real reply with some 76 KB of short header lines;
    {Kind::ManyShortHeaderLines, Reply::Kept, manyShortHeaderLines},
    // the real reply with bare LF line endings in its header; then the
    // connection is held open;
    {Kind::BareLineFeeds, Reply::Kept, bareLineFeeds},
    // the same with bare CR line endings;
    {Kind::BareCarriageReturns, Reply::Kept, bareCarriageReturns},
    // the real reply chunked, with Transfer-Encoding: gzip, chunked (and not
    // compressed).
    {Kind::UnaskedTransferCoding, Reply::Kept, unaskedTransferCoding},

    // Chunk framing past its bounds: the real reply chunked
    // in chunks of one byte, each chunk line with an extension of 65,000
    // bytes;
    {Kind::LongChunkExtensions, Reply::Kept, longChunkExtensions},
    // in one chunk, with some 70 KB of trailers;
    {Kind::LongTrailers, Reply::Kept, longTrailers},
    // in one chunk with an extension of 40,000 bytes, and some 40 KB of
    // trailers;
    {Kind::LongExtensionsAndTrailers, Reply::Kept, longExtensionsAndTrailers},
    // in one chunk, a trailer after the last chunk, and that trailer and the
    // empty line after it ending in bare LF; then the connection is held
    // open;
    {Kind::ChunkedBareLineFeeds, Reply::Kept, chunkedBareLineFeeds},
    // in one chunk, then two trailers each ending in a bare CR; then the
    // connection is held open.
    {Kind::ChunkedBareCarriageReturns, Reply::Kept, chunkedBareCarriageReturns},
    // Not hostile: the real reply in one chunk per record (as
    // ChunkPerRecord), each chunk line with a short extension, and two
    // trailers.
    {Kind::ChunkExtensionsAndTrailers, Reply::Kept, chunkExtensionsAndTrailers},

    // The real reply, then at once a complete success reply (errorNumber 0)
    // to the call named (e.g. "delUser"), before that call is written.
    {Kind::ReplyBeforeRequest, Reply::Kept, replyBeforeRequest},
    // Records without content, about 2 MB of them by default: getUsers and
    // getGroups list so many (2,000,000) structs holding only their field
    // stop; getUser and getGroup send a user "demo1" or group "Users" whose
    // group or member list holds 500,000 empty strings.
    {Kind::EmptyRecords, Reply::Replaced, emptyRecords},
    // A 200 reply with a correct Content-Length whose body is no Thrift
    // message: a maintenance page (text/html; charset=utf-8),
    {Kind::HtmlPage, Reply::Replaced, htmlPage},
    // a JSON error (application/json),
    {Kind::JsonBody, Reply::Replaced, jsonBody},
    // or nothing (application/x-thrift).
    {Kind::EmptyBody, Reply::Replaced, emptyBody},
    // The server's exception (a T_EXCEPTION reply): a TApplicationException
    // of the type given with the message given as its text.
    {Kind::ApplicationException, Reply::Replaced, applicationException},
    // A status with a page of the type given, as a front-end answers: at
    // once with a Content-Length, or chunked, or stalling after its first
    // bytes.
    {Kind::ErrorPage, Reply::Replaced, errorPage},
};

constexpr bool rowsInKindOrder() {
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    if (kRows[row].kind != static_cast<Kind>(row))
      return false;
  }
  return true;
}
static_assert(rowsInKindOrder(), "kRows lists the kinds in the order of Misbehaviour::Kind");
static_assert(std::size(kRows) == static_cast<std::size_t>(Kind::ErrorPage) + 1,
              "kRows holds a row for every kind");

const Row& rowOf(const Misbehaviour& misbehaviour) {
  return kRows[static_cast<std::size_t>(misbehaviour.kind)];
}

}  // namespace

bool replacesReply(const Misbehaviour& misbehaviour) {
  return rowOf(misbehaviour).reply == Reply::Replaced;
}

HttpAnswer misbehavingAnswer(const Misbehaviour& misbehaviour, const HandledCall& call) {
  return rowOf(misbehaviour).answer(misbehaviour, call);
}

}  // namespace testserver
