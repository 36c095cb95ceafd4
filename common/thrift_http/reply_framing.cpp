#include "common/thrift_http/reply_framing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/reply_fault_error.h"

namespace http = boost::beast::http;

struct ReplyFraming::Parser : http::response_parser<http::buffer_body> {
  explicit Parser(ReplyFraming& framing) : onChunkHeader{&framing} {
    on_chunk_header(onChunkHeader);
  }

  struct OnChunkHeader {
    ReplyFraming* framing;
    void operator()(std::uint64_t size, boost::beast::string_view extensions,
                    boost::beast::error_code& /*error*/) {
      framing->takeChunkHeader(size, extensions);
    }
  } onChunkHeader;  // the parser keeps a reference to it
};

namespace {

// A chunk size takes at most this many hex digits; more are padding.
constexpr uint32_t kSizeDigits = 16;

// What the framing of a chunk takes that counts against no bound: the line
// end after the last chunk's data, the digits of a size, the end of the
// chunk line, and the empty line after the trailers.
constexpr uint32_t kChunkFramingNeeds = 2 + kSizeDigits + 2 + 2;

// The bytes received and not yet parsed that the buffer holds: any header
// or chunk framing within its bounds, and a byte more.
constexpr uint32_t kReceivedBytes = std::max(
    ReplyFraming::kMaxHeaderBytes, ReplyFraming::kMaxChunkExtrasBytes + kChunkFramingNeeds + 1);

// The reason phrase as the reply carried it: the message's reason() gives
// the standard phrase of the status in place of an empty one.
struct ReceivedReason : http::fields {
  static boost::beast::string_view of(const http::fields& reply) {
    return (reply.*&ReceivedReason::get_reason_impl)();
  }
};

// The media type that a Content-Type value names: its type and subtype,
// without parameters or the blanks around them, letters as sent; "" for
// Thrift's own, application/x-thrift in any case.
std::string mediaTypeOf(boost::beast::string_view contentType) {
  const boost::beast::string_view type = contentType.substr(0, contentType.find(';'));
  const auto first = type.find_first_not_of(" \t");
  if (first == boost::beast::string_view::npos) {
    return "";
  }
  const boost::beast::string_view named =
      type.substr(first, type.find_last_not_of(" \t") + 1 - first);
  return boost::beast::iequals(named, "application/x-thrift") ? "" : std::string(named);
}

[[noreturn]] void refused(ReplyFault fault) {
  throw ReplyFramingError(std::move(fault));
}

// Throws what the parser's error says of the reply; nothing when it only
// wants more bytes or more room.
void failOn(const boost::beast::error_code& error, int32_t maxBodyBytes) {
  if (error == http::error::body_limit) {
    refused(reply_fault::BodyTooLarge{static_cast<uint64_t>(maxBodyBytes)});
  }
  if (error && error != http::error::need_more && error != http::error::need_buffer) {
    refused(reply_fault::ParserRefusal{error.message()});
  }
}

}  // namespace

ReplyFraming::ReplyFraming(int32_t maxBodyBytes)
    : maxBodyBytes_(maxBodyBytes), received_(new uint8_t[kReceivedBytes]) {}

ReplyFraming::~ReplyFraming() = default;

void ReplyFraming::startReply() {
  requestHeaderBytes_ = 0;
  startParser();
}

void ReplyFraming::startParser() {
  parser_ = std::make_unique<Parser>(*this);
  // The framing bounds a header: it hands the parser only a whole one,
  // within its bounds (headerReceived).
  parser_->header_limit(std::numeric_limits<std::uint32_t>::max());
  parser_->body_limit(static_cast<uint64_t>(maxBodyBytes_));
  // Not past the header: Boost 1.74 loses the error of a Content-Length
  // over body_limit when it goes on into body bytes in the same put.
  parser_->eager(false);
  headerParsed_ = false;
  pageReadable_ = false;
  deferredError_ = {};
  lines_ = ReplyLineScanner();
  chunkLeft_ = 0;
  chunkExtrasBytes_ = 0;
}

bool ReplyFraming::parseHeader() {
  while (!headerParsed_) {
    if (!parse(nullptr, 0)) {
      return false;
    }
  }
  return true;
}

std::optional<uint64_t> ReplyFraming::contentLength() const {
  if (parser_->chunked()) {
    return std::nullopt;
  }
  const auto length = parser_->content_length();
  return length ? std::optional<uint64_t>(*length) : std::nullopt;
}

std::string ReplyFraming::mediaType() const {
  return headerParsed_ ? mediaTypeOf(parser_->get()[http::field::content_type]) : "";
}

std::optional<uint32_t> ReplyFraming::parseBody(uint8_t* into, uint32_t room) {
  failOn(std::exchange(deferredError_, {}), maxBodyBytes_);
  return parse(into, room);
}

bool ReplyFraming::keepAlive() const {
  return parser_->keep_alive();
}

bool ReplyFraming::endsWithConnection() const {
  return headerParsed_ && parser_->need_eof();
}

std::optional<uint32_t> ReplyFraming::parse(uint8_t* into, uint32_t room) {
  while (true) {
    if (parser_->is_header_done() && !headerParsed_) {
      takeHeader();
      return 0;
    }
    if (parser_->is_done()) {
      return 0;
    }
    const bool inHeader = !parser_->is_header_done();
    const bool inChunkLine = !inHeader && parser_->chunked() && chunkLeft_ == 0;
    // A chunk line up to its end: the parser takes it, unless it is the
    // last one, which it takes with the trailers.
    bool chunkLineGiven = false;
    const uint32_t given = inHeader      ? headerReceived()
                           : inChunkLine ? chunkFramingReceived(&chunkLineGiven)
                                         : bodyReceived();
    if (given == 0) {
      return std::nullopt;
    }
    const bool heldBack = given < filled_ - parsed_;
    http::buffer_body::value_type& body = parser_->get().body();
    body.data = into;
    body.size = room;
    boost::beast::error_code error;
    const std::size_t used =
        parser_->put(boost::asio::buffer(received_.get() + parsed_, given), error);
    parsed_ += static_cast<uint32_t>(used);
    lines_.parsed(static_cast<uint32_t>(used));
    const auto written = static_cast<uint32_t>(room - body.size);
    if (inChunkLine) {
      if (chunkLineGiven && used == 0 && error == http::error::need_more) {
        lines_.trailersFollow();
      } else if (lines_.inTrailers() && parser_->is_done()) {
        countChunkExtras(lines_.trailerLineBytes(static_cast<uint32_t>(used)));
      }
    } else {
      chunkLeft_ -= std::min<uint64_t>(chunkLeft_, written);
    }
    if (written > 0) {
      // The body bytes before a framing error are read first, as they are
      // when the error arrives in a later read; it ends the next read.
      deferredError_ = error;
      return written;
    }
    failOn(error, maxBodyBytes_);
    // Bytes held back from a header are there to be given next.
    if ((error == http::error::need_more || used == 0) && !heldBack) {
      return std::nullopt;
    }
  }
}

void ReplyFraming::takeHeader() {
  const auto& reply = parser_->get();
  const unsigned status = reply.result_int();
  if (status / 100 == 1 && status != 101) {
    // An interim reply: the final one follows, with a parser of its own.
    startParser();
    return;
  }
  headerParsed_ = true;
  // The requests offer no transfer coding; chunked alone frames a reply.
  const auto codings = reply.count(http::field::transfer_encoding);
  const bool offeredCoding =
      codings == 0 ||
      (codings == 1 && boost::beast::iequals(reply[http::field::transfer_encoding], "chunked"));
  // The body: as much of it per put as the buffers allow.
  parser_->eager(true);
  if (status != 200) {
    // Its body, a page, may still be read (parseBody) where its bytes are as
    // they were sent.
    pageReadable_ = offeredCoding;
    throw HttpStatusError(reply.version(), status, std::string(ReceivedReason::of(reply)));
  }
  if (!offeredCoding) {
    refused(reply_fault::UnofferedTransferCoding{});
  }
}

uint32_t ReplyFraming::headerReceived() {
  const uint32_t unparsed = filled_ - parsed_;
  if (const uint32_t end = lines_.headerEnd(received_.get() + parsed_, unparsed)) {
    countHeaderBytes(end);
    return end;
  }
  // A header that has not ended within as many bytes as it may have ends
  // past them.
  if (unparsed >= kMaxHeaderBytes) {
    refused(reply_fault::HeaderTooLong{kMaxHeaderBytes});
  }
  return 0;
}

uint32_t ReplyFraming::chunkFramingReceived(bool* chunkLine) {
  using Kind = ReplyLineScanner::ChunkFraming::Kind;
  const uint32_t unparsed = filled_ - parsed_;
  const ReplyLineScanner::ChunkFraming framing =
      lines_.chunkFraming(received_.get() + parsed_, unparsed);
  // A chunk line still arriving, or the last one with the trailers so far:
  // what they hold beyond what any chunk needs will count once they are
  // complete.
  if (framing.kind == Kind::kArriving &&
      chunkExtrasBytes_ + unparsed > kMaxChunkExtrasBytes + kChunkFramingNeeds) {
    refused(reply_fault::ChunkExtrasTooLong{kMaxChunkExtrasBytes});
  }
  *chunkLine = framing.kind == Kind::kChunkLine;
  return framing.bytes;
}

uint32_t ReplyFraming::bodyReceived() const {
  const uint32_t unparsed = filled_ - parsed_;
  return parser_->chunked() ? static_cast<uint32_t>(std::min<uint64_t>(unparsed, chunkLeft_))
                            : unparsed;
}

void ReplyFraming::takeChunkHeader(uint64_t size, boost::beast::string_view extensions) {
  // The chunk line starts the bytes the parser was given, after the line
  // end of the last chunk's data, if any.
  const uint8_t* line = received_.get() + parsed_ + lines_.chunkLineStart();
  const auto digits =
      static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(extensions.data()) - line);
  countChunkExtras(extensions.size() + (digits > kSizeDigits ? digits - kSizeDigits : 0));
  chunkLeft_ = size;
  lines_.chunkLineTaken(size);
}

void ReplyFraming::countChunkExtras(uint64_t bytes) {
  chunkExtrasBytes_ += bytes;
  if (chunkExtrasBytes_ > kMaxChunkExtrasBytes) {
    refused(reply_fault::ChunkExtrasTooLong{kMaxChunkExtrasBytes});
  }
}

void ReplyFraming::countHeaderBytes(uint32_t bytes) {
  if (bytes > kMaxHeaderBytes) {
    refused(reply_fault::HeaderTooLong{kMaxHeaderBytes});
  }
  requestHeaderBytes_ += bytes;
  if (requestHeaderBytes_ > kMaxRequestHeaderBytes) {
    refused(reply_fault::RequestHeadersTooLong{kMaxRequestHeaderBytes});
  }
}

uint8_t* ReplyFraming::receiveInto(uint32_t* room) {
  if (parsed_ == filled_) {
    parsed_ = filled_ = 0;
  } else if (filled_ == kReceivedBytes && parsed_ > 0) {
    // What the parser has not taken yet moves once, to make room behind it.
    std::memmove(received_.get(), received_.get() + parsed_, filled_ - parsed_);
    filled_ -= parsed_;
    parsed_ = 0;
  }
  *room = kReceivedBytes - filled_;
  if (*room == 0) {
    // Full of bytes not parsed: the bounds fail the read first.
    throw std::logic_error("the reply framing has no room to receive");
  }
  return received_.get() + filled_;
}

void ReplyFraming::receivedEnd() {
  boost::beast::error_code error;
  parser_->put_eof(error);
  if (error) {
    refused(reply_fault::ParserRefusal{error.message()});
  }
}
