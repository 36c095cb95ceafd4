#include "common/thrift_http/streaming_http_client.h"

#include <algorithm>
#include <utility>

#include <thrift/TConfiguration.h>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/idle_connection_probe.h"

using apache::thrift::TConfiguration;
using apache::thrift::transport::THttpClient;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
namespace http = boost::beast::http;

struct StreamingHttpClient::ReplyParser : http::response_parser<http::buffer_body> {
  explicit ReplyParser(StreamingHttpClient& client) : onChunkHeader{&client} {
    on_chunk_header(onChunkHeader);
  }

  struct OnChunkHeader {
    StreamingHttpClient* client;
    void operator()(std::uint64_t size, boost::beast::string_view extensions,
                    boost::beast::error_code& /*error*/) {
      client->takeChunkHeader(size, extensions);
    }
  } onChunkHeader;  // the parser keeps a reference to it
};

namespace {

// The reason phrase as the reply carried it: the message's reason() gives
// the standard phrase of the status in place of an empty one.
struct ReceivedReason : http::fields {
  static boost::beast::string_view of(const http::fields& reply) {
    return (reply.*&ReceivedReason::get_reason_impl)();
  }
};

[[noreturn]] void bodyTooLarge(int32_t maxBodyBytes) {
  throw TTransportException(
      TTransportException::CORRUPTED_DATA,
      "HTTP reply body larger than " + std::to_string(maxBodyBytes) + " bytes");
}

[[noreturn]] void badReply(const std::string& what) {
  throw TTransportException(TTransportException::CORRUPTED_DATA, "bad HTTP reply: " + what);
}

[[noreturn]] void headersTooLong() {
  badReply("headers longer than " + std::to_string(StreamingHttpClient::kBufferBytes) + " bytes");
}

[[noreturn]] void framingOverheadTooLong() {
  badReply("chunk extensions and trailers longer than " +
           std::to_string(StreamingHttpClient::kBufferBytes) + " bytes");
}

// A chunk size takes at most this many hex digits; more are padding.
constexpr uint64_t kSizeDigits = 16;

// Throws what the parser's error says of the reply; nothing when it only
// wants more bytes or more room.
void failOn(const boost::beast::error_code& error, int32_t maxBodyBytes) {
  if (error == http::error::body_limit) {
    bodyTooLarge(maxBodyBytes);
  }
  if (error == http::error::header_limit) {
    headersTooLong();
  }
  if (error && error != http::error::need_more && error != http::error::need_buffer) {
    badReply(error.message());
  }
}

// The line feed that ends the next line in [from, end); null when none
// ends there yet. A line ends in a carriage return and a line feed: a line
// feed without a carriage return before it, or a carriage return with
// anything else after it, throws. from moves to where the next search
// resumes: past the line feed, or, with none, to the end, or to a carriage
// return received last, whose line feed may still come.
const uint8_t* nextLineFeed(const uint8_t*& from, const uint8_t* end) {
  for (const uint8_t* at = from; at != end; ++at) {
    if (*at == '\n') {
      badReply("bad line ending");
    }
    if (*at == '\r') {
      if (at + 1 == end) {
        from = at;
        return nullptr;
      }
      if (at[1] != '\n') {
        badReply("bad line ending");
      }
      from = at + 2;
      return at + 1;
    }
  }
  from = end;
  return nullptr;
}

[[noreturn]] void noMoreData() {
  throw TTransportException(TTransportException::END_OF_FILE, "No more data to read.");
}

}  // namespace

StreamingHttpClient::StreamingHttpClient(std::shared_ptr<TTransport> transport,
                                         const std::string& host, const std::string& path,
                                         int32_t maxBodyBytes)
    : THttpClient(std::move(transport), host, path, std::make_shared<TConfiguration>(maxBodyBytes)),
      maxBodyBytes_(maxBodyBytes),
      received_(new uint8_t[kBufferBytes]),
      body_(new uint8_t[kBufferBytes]),
      bodyCapacity_(kBufferBytes),
      pos_(body_.get()),
      end_(body_.get()),
      taken_(body_.get()) {}

StreamingHttpClient::~StreamingHttpClient() = default;

void StreamingHttpClient::flush() {
  // A connection kept from an earlier reply may have been closed by the
  // server while it was idle, or hold bytes that no request asked for; they
  // are never read as this request's reply.
  const bool keptFromAReply = parser_ != nullptr && !connectionSpent_;
  if (connectionSpent_ || (keptFromAReply && keptConnectionUnfit())) {
    // Whatever the old connection still held belongs to no request.
    parsed_ = filled_ = 0;
    progress_ = RequestProgress::kConnecting;
    transport_->close();
    transport_->open();
  }
  // Until its reply is read to the end on a kept-alive connection.
  connectionSpent_ = true;
  progress_ = RequestProgress::kWriting;
  connectionEnded_ = false;
  THttpClient::flush();
  progress_ = RequestProgress::kWritten;
  // The connection holds nothing received before this request: its reply
  // starts with the next bytes to arrive.
  pos_ = end_ = taken_ = body_.get();
  framingBytes_ = 0;
  startReply();
}

bool StreamingHttpClient::keptConnectionUnfit() {
  if (parsed_ != filled_) {
    return true;  // received after the last reply
  }
  auto* probe = dynamic_cast<IdleConnectionProbe*>(transport_.get());
  return probe != nullptr && probe->closedOrHoldingBytes();
}

void StreamingHttpClient::startReply() {
  parser_ = std::make_unique<ReplyParser>(*this);
  parser_->header_limit(kBufferBytes);
  parser_->body_limit(static_cast<uint64_t>(maxBodyBytes_));
  // Not past the header: Boost 1.74 loses the error of a Content-Length
  // over body_limit when it goes on into body bytes in the same put.
  parser_->eager(false);
  headerTaken_ = false;
  deferredError_ = {};
  headerBytes_ = 0;
  scanned_ = 0;
  chunkLeft_ = 0;
  framingOverhead_ = 0;
  inTrailers_ = false;
  trailersStart_ = trailerLinesEnd_ = 0;
}

uint32_t StreamingHttpClient::headerBytesReceived() {
  const uint32_t unparsed = filled_ - parsed_;
  const uint8_t* begin = received_.get() + parsed_;
  const uint8_t* end = received_.get() + filled_;
  // Each line ends in CR LF; one right after another ends the header. The
  // unparsed bytes start a line.
  const uint8_t* from = begin + std::min(scanned_, unparsed);
  while (const uint8_t* lineFeed = nextLineFeed(from, end)) {
    if (lineFeed - begin >= 3 && lineFeed[-2] == '\n' && lineFeed[-3] == '\r') {
      // Should the parser want more, the next search starts past this one.
      scanned_ = static_cast<uint32_t>(from - begin);
      return scanned_;
    }
  }
  scanned_ = static_cast<uint32_t>(from - begin);
  return unparsed >= kBufferBytes ? unparsed : 0;
}

uint32_t StreamingHttpClient::chunkFramingReceived() {
  const uint32_t unparsed = filled_ - parsed_;
  const uint8_t* begin = received_.get() + parsed_;
  const uint8_t* end = received_.get() + filled_;
  // The unparsed bytes start with the line end after the last chunk's
  // data, if any, then a chunk line: its end is the first line feed after
  // at least a digit and a carriage return.
  const uint8_t* from = begin + std::min(scanned_, unparsed);
  while (const uint8_t* lineFeed = nextLineFeed(from, end)) {
    const auto lineEnd = static_cast<uint32_t>(from - begin);
    // In the trailers, a line feed comes after the last chunk line.
    if (inTrailers_ ? lineFeed[-2] == '\n' : lineEnd >= 3) {
      scanned_ = lineEnd;
      return lineEnd;
    }
    if (inTrailers_) {
      trailerLinesEnd_ = lineEnd;
    }
  }
  scanned_ = static_cast<uint32_t>(from - begin);
  // The complete trailer lines count in full once the trailers end; those
  // past the allowance already fail the read.
  if (inTrailers_ && framingOverhead_ + (trailerLinesEnd_ - trailersStart_) > kBufferBytes) {
    framingOverheadTooLong();
  }
  // The parser waits for the end of a chunk line however much of it it has
  // (and refuses a carriage return without a line feed after it); it takes
  // the trailers whole.
  return inTrailers_ ? 0 : unparsed;
}

void StreamingHttpClient::takeChunkHeader(uint64_t size, boost::beast::string_view extensions) {
  // The chunk line starts the bytes the parser was given, after the line
  // end of the last chunk's data, if any.
  const uint8_t* line = received_.get() + parsed_;
  if (*line == '\r') {
    line += 2;
  }
  const auto digits =
      static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(extensions.data()) - line);
  countFramingOverhead(extensions.size() + (digits > kSizeDigits ? digits - kSizeDigits : 0));
  chunkLeft_ = size;
}

void StreamingHttpClient::countFramingOverhead(uint64_t bytes) {
  framingOverhead_ += bytes;
  if (framingOverhead_ > kBufferBytes) {
    framingOverheadTooLong();
  }
}

uint32_t StreamingHttpClient::readEnd() {
  while (nextBodyBytes()) {
    pos_ = end_;
  }
  return 0;
}

bool StreamingHttpClient::nextBodyBytes() {
  countConsumedMessageBytes(pos_ - taken_);
  pos_ = end_ = taken_ = body_.get();
  return appendBodyBytes();
}

bool StreamingHttpClient::appendBodyBytes() {
  if (!parser_) {
    return false;
  }
  const auto room = static_cast<uint32_t>(body_.get() + bodyCapacity_ - end_);
  const uint32_t written = parse(const_cast<uint8_t*>(end_), room);
  end_ += written;
  return written > 0;
}

void StreamingHttpClient::readAhead(long numBytes) {
  while (static_cast<long>(available()) < numBytes) {
    if (end_ == body_.get() + bodyCapacity_) {
      countConsumedMessageBytes(pos_ - taken_);
      const uint32_t kept = available();
      if (pos_ != body_.get()) {
        std::memmove(body_.get(), pos_, kept);
      } else {
        // Full of bytes still to be read: twice the room, at most what the
        // check needs.
        bodyCapacity_ =
            static_cast<uint32_t>(std::min<long>(2 * static_cast<long>(bodyCapacity_), numBytes));
        std::unique_ptr<uint8_t[]> larger(new uint8_t[bodyCapacity_]);
        std::memcpy(larger.get(), pos_, kept);
        body_ = std::move(larger);
      }
      pos_ = taken_ = body_.get();
      end_ = pos_ + kept;
    }
    if (!appendBodyBytes()) {
      noMoreData();
    }
  }
}

uint32_t StreamingHttpClient::parse(uint8_t* into, uint32_t room) {
  failOn(std::exchange(deferredError_, {}), maxBodyBytes_);
  while (true) {
    if (parser_->is_header_done() && !headerTaken_) {
      takeHeader();
      continue;
    }
    if (parser_->is_done()) {
      connectionSpent_ = !parser_->keep_alive();
      return 0;
    }
    const bool inHeader = !parser_->is_header_done();
    const bool inChunkFraming = !inHeader && parser_->chunked() && chunkLeft_ == 0;
    const uint32_t unparsed = filled_ - parsed_;
    const uint32_t given = inHeader         ? headerBytesReceived()
                           : inChunkFraming ? chunkFramingReceived()
                           : !parser_->chunked()
                               ? unparsed
                               : static_cast<uint32_t>(std::min<uint64_t>(unparsed, chunkLeft_));
    if (given == 0) {
      receive();
      continue;
    }
    const bool heldBack = given < unparsed;
    // A chunk line, complete: the parser takes it, unless it is the last
    // one, which it takes with the trailers.
    const bool chunkLineGiven =
        inChunkFraming && !inTrailers_ && given >= 3 && received_[parsed_ + given - 1] == '\n';
    http::buffer_body::value_type& body = parser_->get().body();
    body.data = into;
    body.size = room;
    boost::beast::error_code error;
    const std::size_t used =
        parser_->put(boost::asio::buffer(received_.get() + parsed_, given), error);
    parsed_ += static_cast<uint32_t>(used);
    scanned_ -= std::min(scanned_, static_cast<uint32_t>(used));
    const auto written = static_cast<uint32_t>(room - body.size);
    if (inHeader) {
      // The parser takes a header's lines over several puts when they come
      // as more than the buffer holds; its own limit holds per put.
      countHeaderBytes(static_cast<uint32_t>(used));
    }
    if (inChunkFraming) {
      if (chunkLineGiven && used == 0 && error == http::error::need_more) {
        inTrailers_ = true;
        trailersStart_ = trailerLinesEnd_ = given;
      } else if (inTrailers_ && parser_->is_done()) {
        // The trailer lines, without the empty line after them.
        countFramingOverhead(used - trailersStart_ - 2);
      }
    } else {
      chunkLeft_ -= std::min<uint64_t>(chunkLeft_, written);
    }
    if (written > 0) {
      if (!headerTaken_) {
        takeHeader();
      }
      // The body bytes before a framing error are read first, as they are
      // when the error arrives in a later read; it ends the next read.
      deferredError_ = error;
      return written;
    }
    failOn(error, maxBodyBytes_);
    // Bytes held back from a header are there to be given next.
    if ((error == http::error::need_more || used == 0) && !heldBack) {
      receive();
    }
  }
}

void StreamingHttpClient::takeHeader() {
  headerTaken_ = true;
  const auto& reply = parser_->get();
  const unsigned status = reply.result_int();
  if (status / 100 == 1 && status != 101) {
    // An interim reply: the final one follows, with a parser of its own.
    startReply();
    return;
  }
  if (status != 200) {
    throw HttpStatusError(reply.version(), status, std::string(ReceivedReason::of(reply)));
  }
  // The requests offer no transfer coding; chunked alone frames a reply.
  const auto codings = reply.count(http::field::transfer_encoding);
  if (codings > 1 ||
      (codings == 1 && !boost::beast::iequals(reply[http::field::transfer_encoding], "chunked"))) {
    badReply("a transfer coding other than chunked");
  }
  const auto length = parser_->content_length();
  if (!parser_->chunked() && length.has_value()) {
    updateKnownMessageSize(static_cast<long>(*length));
  }
  // The body: as much of it per put as the buffers allow.
  parser_->eager(true);
}

void StreamingHttpClient::countHeaderBytes(uint32_t bytes) {
  headerBytes_ += bytes;
  framingBytes_ += bytes;
  if (headerBytes_ > kBufferBytes) {
    headersTooLong();
  }
  if (framingBytes_ > kMaxFramingBytes) {
    badReply("more than " + std::to_string(kMaxFramingBytes) + " bytes of headers");
  }
}

void StreamingHttpClient::receive() {
  if (parsed_ == filled_) {
    parsed_ = filled_ = 0;
  } else if (filled_ == kBufferBytes) {
    if (parsed_ == 0) {
      badReply((inTrailers_ ? "trailers longer than " : "line longer than ") +
               std::to_string(kBufferBytes) + " bytes");
    }
    // What the parser has not taken yet moves once, to make room behind it.
    std::memmove(received_.get(), received_.get() + parsed_, filled_ - parsed_);
    filled_ -= parsed_;
    parsed_ = 0;
  }
  const bool endsWithConnection = parser_->is_header_done() && parser_->need_eof();
  uint32_t got = 0;
  try {
    got = transport_->read(received_.get() + filled_, kBufferBytes - filled_);
  } catch (const TTransportException& e) {
    if (e.getType() != TTransportException::END_OF_FILE || !endsWithConnection) {
      connectionEnded_ = true;
      throw;
    }
  }
  if (got == 0) {
    if (!endsWithConnection) {
      connectionEnded_ = true;
      throw TTransportException(TTransportException::END_OF_FILE, "Could not refill buffer");
    }
    boost::beast::error_code error;
    parser_->put_eof(error);
    if (error) {
      badReply(error.message());
    }
  }
  filled_ += got;
}

uint32_t StreamingHttpClient::readAllSlow(uint8_t* buf, uint32_t len) {
  uint32_t have = 0;
  while (have < len) {
    if (pos_ == end_ && !nextBodyBytes()) {
      noMoreData();
    }
    const uint32_t give = std::min(len - have, available());
    std::memcpy(buf + have, pos_, give);
    pos_ += give;
    have += give;
  }
  return have;
}

const uint8_t* StreamingHttpClient::borrowSlow(uint8_t* /*buf*/, uint32_t* len) {
  // Bytes already handed out stay where they are until they are read.
  if (pos_ != end_ || !nextBodyBytes() || *len > available()) {
    return nullptr;
  }
  *len = available();
  return pos_;
}

void StreamingHttpClient::consumeTooMuch() const {
  throw TTransportException(TTransportException::BAD_ARGS, "consume did not follow a borrow.");
}
