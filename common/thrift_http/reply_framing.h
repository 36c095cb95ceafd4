// The framing of an HTTP reply as the client reads it: which of the bytes
// received from the server Boost.Beast's incremental response parser is
// handed, when, and the bounds that a hostile server's framing meets. The
// client transport (streaming_http_client.h) receives the bytes and takes
// the body; this unit holds the parser of the reply being read and the
// bytes received and not yet parsed.
//
// The parser frames the reply: status line, exact header names, chunked
// bodies with extensions and trailers, Content-Length, and their precedence
// (a reply with both is refused). Interim 1xx replies are skipped, each with
// a parser of its own, so that nothing of them reaches the final reply. Any
// final status but 200 is refused with an HttpStatusError that names the
// status, as THttpClient refuses it, once its header is parsed: the body, a
// page that may say why, can then be read on as any body is, within the same
// bounds, unless a transfer coding other than chunked changed its bytes
// (pageReadable); any transfer coding but chunked alone
// (the requests offer none), and all that the parser refuses, with a
// ReplyFramingError that holds the fault (reply_fault_error.h).
//
// Each received byte is looked at a bounded number of times, however the
// bytes trickle in: what the parser has not taken yet stays where it is
// (moved at most once to make room). Which of them the parser is handed
// while it reads a header or the framing of a chunked body, a whole header
// or a line at a time, and the rules of a line's end, are the line
// scanner's (reply_line_scanner.h); a chunk's data goes to the parser in
// puts of its own.
//
// Bounds against a hostile server, one mechanism and one fault each:
// - kMaxBodyBytes (the cap the framing is made with; tests choose smaller
//   ones): the body; a larger Content-Length, or a chunk that would take
//   the body past it, fails the read as soon as it is announced, by the
//   parser's body_limit (BodyTooLarge);
// - kMaxHeaderBytes: one reply's status line and header lines, however
//   many lines they take (HeaderTooLong). A header reaches the parser only
//   whole, so the framing judges its length: a header that ends past the
//   bound, or received bytes as many as the bound without its end, fail
//   the read (the parser's own header_limit, which holds per put, is not
//   used);
// - kMaxRequestHeaderBytes: the status lines and headers of all replies to
//   one request, interim replies included (RequestHeadersTooLong);
// - kMaxChunkExtrasBytes: what one reply spends on chunk extensions and
//   trailers together: the extensions as the parser hands them over, the
//   trailer lines with their line endings, and the digits of a chunk size
//   beyond the 16 that any size takes (ChunkExtrasTooLong). The size
//   digits and line endings of chunk lines count against nothing, so that
//   any chunking of a body reads alike. A chunk line, or the trailers,
//   still arriving count with what they hold already, less what a chunk's
//   framing needs besides (its size digits and line endings): so a chunk
//   line too long, or trailers that never end, fail once they are surely
//   past the allowance, and the buffer of received bytes, a little larger
//   than the allowance, holds any framing within it.
// Memory follows the bytes received, never the sizes announced.
//
// Why the chunk extensions and trailers are counted here: Boost.Beast 1.74
// bounds a header (header_limit) and a body (body_limit), but its
// parse_chunk_header applies no header limit to chunk extensions or
// trailers: an extension of any length on every one-byte chunk would be
// read, and handed over, to the end of the body.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core/string.hpp>
#include <boost/system/error_code.hpp>

#include "common/thrift_http/reply_line_scanner.h"

class ReplyFraming {
 public:
  // The largest body a client reads.
  static constexpr int32_t kMaxBodyBytes = 256 * 1024 * 1024;
  static constexpr uint32_t kMaxHeaderBytes = 64 * 1024;
  static constexpr uint32_t kMaxRequestHeaderBytes = 1024 * 1024;
  static constexpr uint32_t kMaxChunkExtrasBytes = 64 * 1024;

  explicit ReplyFraming(int32_t maxBodyBytes = kMaxBodyBytes);
  ~ReplyFraming();

  // Starts reading the reply to a new request; the bytes received before
  // it are kept (dropReceived forgets them).
  void startReply();
  // Whether a reply has been started: none before the first request.
  bool replyStarted() const { return parser_ != nullptr; }

  // Hands the parser the final reply's header; true once it is complete
  // and judged, false when more bytes must be received first.
  bool parseHeader();
  // Whether it has been parsed (and, past it, the reply read on).
  bool headerParsed() const { return headerParsed_; }
  // Whether the body of a reply refused for its status can be read with
  // parseBody: it is framed by chunks, a Content-Length or the connection's
  // end, without another transfer coding.
  bool pageReadable() const { return pageReadable_; }
  // The Content-Length of a reply not chunked, once its header is parsed.
  std::optional<uint64_t> contentLength() const;
  // The media type of the reply, once its header is parsed, where it is not
  // Thrift's: the type and subtype of its Content-Type, without parameters
  // or the blanks around them, letters as sent ("text/html" of "text/html;
  // charset=utf-8"); "" for application/x-thrift in any case, without a
  // Content-Type, and before the header is parsed. Parsed when asked: only
  // a failure needs it.
  std::string mediaType() const;
  // Hands the parser the received bytes of the body and its framing, with
  // up to room body bytes going to into: the body bytes written, 0 at the
  // end of the reply; nothing when more bytes must be received first. The
  // header must have been parsed.
  std::optional<uint32_t> parseBody(uint8_t* into, uint32_t room);
  // Whether the reply, once complete, leaves the connection open.
  bool keepAlive() const;
  // Whether the final reply's body ends with the connection (neither
  // chunked nor a Content-Length).
  bool endsWithConnection() const;

  // Where received bytes go: room after those not yet parsed, made when
  // the buffer is full by moving those to its start.
  uint8_t* receiveInto(uint32_t* room);
  // That many bytes were received into it.
  void received(uint32_t bytes) { filled_ += bytes; }
  // The connection ended, where the body ends with it; throws when that
  // leaves the reply incomplete.
  void receivedEnd();
  // Whether bytes were received that the parser has not taken.
  bool holdsUnparsed() const { return parsed_ != filled_; }
  // Forgets them, with the connection that brought them.
  void dropReceived() { parsed_ = filled_ = 0; }

 private:
  // Boost.Beast's response parser with a buffer body; it hands each chunk
  // line to takeChunkHeader.
  struct Parser;

  // A new parser for the next reply (an interim reply's final one).
  void startParser();
  // Hands the parser what parse gives it, with up to room body bytes going
  // to into; the body bytes written, or nothing when it needs more bytes.
  std::optional<uint32_t> parse(uint8_t* into, uint32_t room);
  // Judges the header of a reply, once it is complete.
  void takeHeader();
  // How many of the bytes not yet parsed the parser may have while it reads
  // a header: the whole header, once its end has been received, else none.
  // Handed only whole headers, it sees the same bytes however they arrived,
  // so that an error in a header does not show or not by chance. Fails the
  // read when the header is longer than a reply's header may be, or would
  // take the request's headers past their bound.
  uint32_t headerReceived();
  // How many of the bytes not yet parsed the parser may have between
  // chunks' data (ReplyLineScanner::chunkFraming); chunkLine is set when
  // they are a chunk line up to its end. Fails the read when a chunk line or
  // trailers still arriving go past the allowance for extensions and
  // trailers.
  uint32_t chunkFramingReceived(bool* chunkLine);
  // How many of the bytes not yet parsed the parser may have while it reads
  // the body: of a chunked body, the current chunk's data at most.
  uint32_t bodyReceived() const;
  // Takes in a chunk line that the parser has read: its size and its
  // extensions (which start right after the size's digits).
  void takeChunkHeader(uint64_t size, boost::beast::string_view extensions);
  // Counts bytes of chunk extensions or trailers against their allowance.
  void countChunkExtras(uint64_t bytes);
  // Counts a whole header (its status line, header lines and the empty line
  // after them) against the bounds of one reply and of all replies to the
  // request.
  void countHeaderBytes(uint32_t bytes);

  int32_t maxBodyBytes_;
  // The received bytes: [parsed_, filled_) are not yet handed to the parser.
  std::unique_ptr<uint8_t[]> received_;
  uint32_t parsed_ = 0;
  uint32_t filled_ = 0;
  // Where the lines of the reply being read end in them.
  ReplyLineScanner lines_;

  std::unique_ptr<Parser> parser_;  // of the reply being read
  bool headerParsed_ = false;
  bool pageReadable_ = false;  // of a reply refused for its status
  // What the parser said of the bytes after the body bytes that parseBody
  // handed out last; judged when it is called again.
  boost::system::error_code deferredError_;
  uint32_t requestHeaderBytes_ = 0;  // of all replies to the request
  // The chunked body of the reply being read: the bytes of the current
  // chunk's data not yet parsed, and what its extensions and trailers have
  // spent.
  uint64_t chunkLeft_ = 0;
  uint64_t chunkExtrasBytes_ = 0;
};
