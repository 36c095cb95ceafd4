/*
 * Streams an HTTP reply body to a Thrift protocol through one fixed buffer. nextBodyBytes steps
 * through Part: readHeaders parses the status and header lines, then body bytes are exposed in
 * [pos_, end_). They come either up to the Content-Length or chunk by chunk, with chunk lines,
 * chunk ends and trailers taken by readLine. flush sends the request and resets this state, so
 * each reply is read after its own flush, and readEnd drains what the reader left.
 */
#include "common/streaming_http_client.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <thrift/TConfiguration.h>
#include <boost/algorithm/string/predicate.hpp>

using apache::thrift::TConfiguration;
using apache::thrift::transport::THttpClient;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {

[[noreturn]] void bodyTooLarge(int32_t maxBodyBytes) {
  throw TTransportException(
      TTransportException::CORRUPTED_DATA,
      "HTTP reply body larger than " + std::to_string(maxBodyBytes) + " bytes");
}

[[noreturn]] void badReply(const std::string& what) {
  throw TTransportException(TTransportException::CORRUPTED_DATA, "bad HTTP reply: " + what);
}

// The number in text: digits in base 10 or 16 alone, with blanks around them
// and, for a chunk size, ";" and extensions after them. Values past 2^62
// read as 2^62. Nothing when text holds no such number.
std::optional<int64_t> parseNumber(const char* text, int base, char endMark) {
  // The cap at 2^62 keeps value*base+digit from overflowing int64. A capped number still exceeds
  // any int32 maxBodyBytes, so it is refused as too large instead of wrapping.
  constexpr int64_t kSaturated = int64_t{1} << 62;
  while (*text == ' ' || *text == '\t') {
    ++text;
  }
  const char* digits = text;
  int64_t value = 0;
  // isxdigit admits hex letters in base 10 too; the digit >= base test refuses them, so a
  // Content-Length of "12a" gives nothing.
  for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text) {
    const int digit = std::isdigit(static_cast<unsigned char>(*text))
                          ? *text - '0'
                          : std::tolower(static_cast<unsigned char>(*text)) - 'a' + 10;
    if (digit >= base) {
      return std::nullopt;
    }
    value = value > (kSaturated - digit) / base ? kSaturated : value * base + digit;
  }
  if (text == digits) {
    return std::nullopt;
  }
  while (*text == ' ' || *text == '\t') {
    ++text;
  }
  // '\0' as endMark allows nothing after the number, while ';' lets a chunk size carry extensions,
  // so "1A;x=y" reads as 26.
  if (*text != '\0' && *text != endMark) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

StreamingHttpClient::StreamingHttpClient(std::shared_ptr<TTransport> transport,
                                         const std::string& host, const std::string& path,
                                         int32_t maxBodyBytes)
    : THttpClient(std::move(transport), host, path, std::make_shared<TConfiguration>(maxBodyBytes)),
      maxBodyBytes_(maxBodyBytes),
      buffer_(new uint8_t[kBufferBytes]),
      pos_(buffer_.get()),
      end_(buffer_.get()),
      taken_(buffer_.get()) {}

void StreamingHttpClient::flush() {
  THttpClient::flush();
  // Bytes received after the last reply stay: like THttpTransport, the next
  // reply is read from them on.
  pos_ = end_ = taken_ = buffer_.get();
  part_ = Part::Headers;
  bodyLeft_ = 0;
  framingBytes_ = 0;
}

uint32_t StreamingHttpClient::readEnd() {
  // Each batch of body bytes is skipped by moving pos_ to end_; the loop stops at Done, where
  // part_ stays until the next flush.
  while (nextBodyBytes()) {
    pos_ = end_;
  }
  return 0;
}

void StreamingHttpClient::parseHeader(char* header) {
  const char* colon = std::strchr(header, ':');
  // Checked before THttpClient::parseHeader sees the header, so a malformed or oversized length
  // fails here.
  if (colon != nullptr && boost::istarts_with(header, "Content-Length")) {
    const std::optional<int64_t> length = parseNumber(colon + 1, 10, '\0');
    if (!length) {
      badReply("Content-Length '" + std::string(colon + 1) + "'");
    }
    if (*length > maxBodyBytes_) {
      bodyTooLarge(maxBodyBytes_);
    }
  }
  THttpClient::parseHeader(header);
}

bool StreamingHttpClient::nextBodyBytes() {
  // Counts what the reader took from the previous batch before takeBodyBytes moves taken_ to the
  // new one.
  countConsumedMessageBytes(pos_ - taken_);
  taken_ = pos_;
  while (true) {
    switch (part_) {
      case Part::Headers:
        readHeaders();
        break;
      case Part::Body:
      case Part::ChunkBody:
        if (bodyLeft_ == 0) {
          part_ = part_ == Part::Body ? Part::Done : Part::ChunkEnd;
          break;
        }
        takeBodyBytes();
        return true;
      case Part::ChunkLine: {
        const std::string line = readLine();
        const std::optional<int64_t> size = parseNumber(line.c_str(), 16, ';');
        if (!size) {
          badReply("chunk size '" + line + "'");
        }
        // The remaining message size already has the counted bytes taken off: with 400 of the
        // limit left, a chunk size of 1f4 (500) fails.
        if (*size > getRemainingMessageSize()) {
          bodyTooLarge(maxBodyBytes_);
        }
        bodyLeft_ = static_cast<uint64_t>(*size);
        part_ = *size == 0 ? Part::Trailers : Part::ChunkBody;
        break;
      }
      case Part::ChunkEnd:
        if (!readLine().empty()) {
          badReply("chunk longer than its size");
        }
        part_ = Part::ChunkLine;
        break;
      case Part::Trailers:
        if (readLine().empty()) {
          part_ = Part::Done;
        }
        break;
      case Part::Done:
        return false;
    }
  }
}

void StreamingHttpClient::takeBodyBytes() {
  if (parsed_ == filled_) {
    parsed_ = filled_ = 0;
    fill();
  }
  // Never more than the body or chunk holds: with 100 bytes buffered and bodyLeft_ at 30, 30 are
  // given and the rest stays for the chunk's CRLF or what follows.
  const uint32_t give = static_cast<uint32_t>(std::min<uint64_t>(filled_ - parsed_, bodyLeft_));
  pos_ = taken_ = buffer_.get() + parsed_;
  end_ = pos_ + give;
  parsed_ += give;
  bodyLeft_ -= give;
}

uint32_t StreamingHttpClient::readAllSlow(uint8_t* buf, uint32_t len) {
  uint32_t have = 0;
  while (have < len) {
    // Gathers across batches and chunks; a body that ends before len bytes throws END_OF_FILE.
    if (pos_ == end_ && !nextBodyBytes()) {
      throw TTransportException(TTransportException::END_OF_FILE, "No more data to read.");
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

void StreamingHttpClient::readHeaders() {
  contentLength_ = 0;
  chunked_ = false;
  bool statusLine = true;
  bool finished = false;
  while (true) {
    std::string line = readLine();
    if (line.empty()) {
      if (finished) {
        break;
      }
      statusLine = true;  // after an interim reply (100 Continue) comes another status line
    } else if (statusLine) {
      statusLine = false;
      // Until parseStatusLine returns true for a status line, the blank line after its headers
      // leads to another status line.
      finished = parseStatusLine(line.data());
    } else {
      parseHeader(line.data());
    }
  }
  if (chunked_) {
    part_ = Part::ChunkLine;
  } else {
    updateKnownMessageSize(contentLength_);
    bodyLeft_ = contentLength_;
    part_ = Part::Body;
  }
}

std::string StreamingHttpClient::readLine() {
  while (true) {
    const uint8_t* begin = buffer_.get() + parsed_;
    const auto* crlf = static_cast<const uint8_t*>(memmem(begin, filled_ - parsed_, "\r\n", 2));
    if (crlf != nullptr) {
      const uint32_t length = static_cast<uint32_t>(crlf - begin);
      // Counted with the CRLF and reset only in flush, so the limit covers all the framing of one
      // reply.
      framingBytes_ += length + 2;
      if (framingBytes_ > kMaxFramingBytes) {
        badReply("more than " + std::to_string(kMaxFramingBytes) + " bytes of headers");
      }
      parsed_ += length + 2;
      return std::string(reinterpret_cast<const char*>(begin), length);
    }
    // With no CRLF yet, the unparsed tail shifts to the front to make room; a buffer that is still
    // full means one line fills it.
    std::memmove(buffer_.get(), begin, filled_ - parsed_);
    filled_ -= parsed_;
    parsed_ = 0;
    if (filled_ == kBufferBytes) {
      badReply("line longer than " + std::to_string(kBufferBytes) + " bytes");
    }
    fill();
  }
}

void StreamingHttpClient::fill() {
  const uint32_t got = transport_->read(buffer_.get() + filled_, kBufferBytes - filled_);
  // A zero-byte read means the connection closed before the reply ended.
  if (got == 0) {
    throw TTransportException(TTransportException::END_OF_FILE, "Could not refill buffer");
  }
  filled_ += got;
}
