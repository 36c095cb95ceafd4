// The HTTP client transport of both connections: Thrift's THttpClient for
// the request, with the reply read by Boost.Beast's incremental HTTP/1.1
// response parser and its body handed out as a stream through one buffer as
// it arrives, instead of collected whole before the first read.
//
// The parser frames the reply: status line, exact header names, chunked
// bodies with extensions and trailers, Content-Length, and their precedence
// (a reply with both is refused). Interim 1xx replies are skipped, each with
// a parser of its own, so that nothing of them reaches the final reply. Any
// final status but 200 is refused, as THttpClient refuses it, with an
// HttpStatusError that names the status. So is any transfer coding but
// chunked alone: the requests offer none. The parser
// looks at each received byte a bounded number of times, however the bytes
// trickle in: what it has not taken yet stays where it is (moved at most
// once to make room), and it resumes its search for a line's or header's
// end where it stopped. A header reaches it up to each empty line received,
// so that it judges the same bytes however they arrive; a header line that
// ends in a bare line feed, or holds a carriage return followed by anything
// but a line feed, fails the read as soon as it arrives (a carriage return
// received last waits for the byte after it). So does a chunk line or a
// trailer line: the chunk framing reaches the parser a line
// at a time (a chunk line up to its end, the trailers up to the empty line
// after them), and a chunk's data in puts of its own, so that only framing
// is looked at for line ends, never the body's bytes.
//
// Bounds against a hostile server:
// - a reply body may hold at most maxBodyBytes: a larger Content-Length, or
//   a chunk that would take the body past it, fails the read as soon as it
//   is announced;
// - one reply's status line and headers may be at most kBufferBytes long,
//   however many lines they take, and those of all replies to one request
//   (interim replies included) at most kMaxFramingBytes;
// - a chunk line, or the last one with the trailers, may be at most
//   kBufferBytes long;
// - what one reply spends on chunk extensions and trailers together (the
//   extensions as the parser hands them over, the trailer lines with their
//   line endings, and the digits of a chunk size beyond the 16 that any
//   size takes) may be at most kBufferBytes: past that the read fails, for
//   the trailers as soon as their complete lines go past it. The size
//   digits and line endings of chunk lines count against nothing, so that
//   any chunking of a body reads alike;
// - memory follows the bytes received, never the size announced.
//
// checkReadBytesAvailable judges a size that a reply announces: a protocol
// refuses one that the rest of the body cannot hold, and memory follows the
// bytes received, whatever the reply announces. First the library's
// message-size accounting refuses, without reading, a size beyond the rest
// of the body as far as it is known (the maximum message size of the
// TConfiguration is maxBodyBytes, updateKnownMessageSize takes the
// Content-Length and countConsumedMessageBytes what the reader has taken);
// for a chunked body, or one that ends with the connection, that is the
// rest of the cap. Then, unless numBytes body bytes are already buffered,
// the check reads ahead until they are received, growing the buffer only as
// they arrive, and fails when the body ends first: a Content-Length may
// announce more than the server sends.
//
// read, readAll, borrow, consume and checkReadBytesAvailable are inline, so
// that a protocol templated on this class reads without a virtual call; the
// TTransport interface reaches the same code. readEnd reads what is left of
// the body, so that the next reply on a kept-alive connection starts clean.
//
// A reply that ends the connection (Connection: close, or HTTP/1.0 without
// keep-alive), or one not read to its end, leaves the connection unusable:
// the next request goes out on a new connection, opened by the transport
// under HTTP with the checks it was built with. So does a kept connection
// that, when the next request is about to be written, holds bytes that no
// request asked for (received already, or waiting in the transport), or
// that the server closed while it was idle (as front-ends close idle
// connections); the transport tells when it is an IdleConnectionProbe.
// Nothing has been written then: no request is sent twice.
//
// Uses the protected transport_ of Thrift's THttpTransport (the transport
// under HTTP, read here directly); its own read path (httpBuf_, readBuffer_,
// readHeaders_, parseHeader, parseStatusLine) is not used.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <thrift/transport/THttpClient.h>
#include <boost/beast/core/string.hpp>
#include <boost/system/error_code.hpp>

#include "common/thrift_http/request_progress.h"

class StreamingHttpClient : public apache::thrift::transport::THttpClient {
 public:
  static constexpr uint32_t kBufferBytes = 64 * 1024;
  static constexpr uint32_t kMaxFramingBytes = 1024 * 1024;

  // Requests go over transport as POSTs to path with the Host header host.
  StreamingHttpClient(std::shared_ptr<apache::thrift::transport::TTransport> transport,
                      const std::string& host, const std::string& path, int32_t maxBodyBytes);
  ~StreamingHttpClient() override;

  uint32_t read(uint8_t* buf, uint32_t len) {
    if (pos_ == end_ && !nextBodyBytes()) {
      return 0;
    }
    const uint32_t give = len < available() ? len : available();
    std::memcpy(buf, pos_, give);
    pos_ += give;
    return give;
  }

  uint32_t readAll(uint8_t* buf, uint32_t len) {
    if (len <= available()) {
      std::memcpy(buf, pos_, len);
      pos_ += len;
      return len;
    }
    return readAllSlow(buf, len);
  }

  // Lends the body bytes in the buffer when *len of them are there.
  const uint8_t* borrow(uint8_t* buf, uint32_t* len) {
    if (*len <= available()) {
      *len = available();
      return pos_;
    }
    return borrowSlow(buf, len);
  }

  void consume(uint32_t len) {
    if (len > available()) {
      consumeTooMuch();
    }
    pos_ += len;
  }

  // Throws TTransportException END_OF_FILE unless the rest of the body can
  // hold numBytes more bytes, and unless they arrive: reads ahead until
  // they are buffered.
  void checkReadBytesAvailable(long numBytes) {
    countConsumedMessageBytes(pos_ - taken_);
    taken_ = pos_;
    TTransport::checkReadBytesAvailable(numBytes);
    if (numBytes > static_cast<long>(available())) {
      readAhead(numBytes);
    }
  }

  uint32_t read_virt(uint8_t* buf, uint32_t len) override { return read(buf, len); }
  uint32_t readAll_virt(uint8_t* buf, uint32_t len) override { return readAll(buf, len); }
  const uint8_t* borrow_virt(uint8_t* buf, uint32_t* len) override { return borrow(buf, len); }
  void consume_virt(uint32_t len) override { consume(len); }

  // Reads and drops the rest of the reply.
  uint32_t readEnd() override;

  // Sends the request, on a new connection when the last reply left none,
  // or when the kept one turns out closed or holding bytes no request asked
  // for; what follows is read as its reply.
  void flush() override;

  // How far the last request got, for whoever words its failure: whether a
  // new connection was being opened for it, its bytes were being written
  // (the TLS handshake of a new connection comes first), or all of them
  // were written.
  RequestProgress requestProgress() const { return progress_; }
  // Forgets how far the last request got, when a new call starts.
  void forgetRequest() { progress_ = RequestProgress::kNone; }
  // Whether the connection ended, or failed, while the reply to the last
  // request was read, rather than the reply ending before its message did.
  bool connectionEnded() const { return connectionEnded_; }

 private:
  // Boost.Beast's response parser with a buffer body, kept out of this
  // header; it hands each chunk line to takeChunkHeader.
  struct ReplyParser;

  uint32_t available() const { return static_cast<uint32_t>(end_ - pos_); }

  // Whether the connection kept from the last reply is unfit for the next
  // request: bytes received after that reply, or, when the transport is an
  // IdleConnectionProbe, its answer.
  bool keptConnectionUnfit();

  // Makes the next body bytes available in [pos_, end_); false at the end
  // of the body.
  bool nextBodyBytes();
  // Receives body bytes after end_ until numBytes are available.
  void readAhead(long numBytes);
  // Receives body bytes into [end_, bodyCapacity_); false at the end of the
  // body.
  bool appendBodyBytes();
  uint32_t readAllSlow(uint8_t* buf, uint32_t len);
  const uint8_t* borrowSlow(uint8_t* buf, uint32_t* len);
  [[noreturn]] void consumeTooMuch() const;

  // A new parser for the next reply (or the final one after an interim).
  void startReply();
  // Hands the received bytes to the parser, with up to room body bytes
  // going to into; receives more when the parser needs them. Returns the
  // body bytes it wrote.
  uint32_t parse(uint8_t* into, uint32_t room);
  // How many of the bytes not yet parsed the parser may have while it reads
  // a header: those up to the end of the next empty line received, or, with
  // none, all once they are as many as a header may have, else none. Given
  // part of a header, the parser judges it as far as the bytes go and then
  // only waits for an empty line; handed exactly these, it sees the same
  // bytes in each put however they arrived, so that an error in a header
  // cut short by the connection does not show or not by chance. The search
  // resumes where it stopped. Throws on a line feed without a carriage
  // return before it, or a carriage return without a line feed after it:
  // the parser would wait for an empty line that such a server never sends.
  uint32_t headerBytesReceived();
  // How many of the bytes not yet parsed the parser may have while it reads
  // the framing of a chunked body between chunks' data: a chunk line up to
  // its end, or as much of it as there is; in the trailers, those up to the
  // end of the empty line that ends them, else none. Looks at no byte
  // past a chunk line, where the chunk's data starts. Throws on a bare line
  // feed or carriage return, as headerBytesReceived does, and
  // when the complete trailer lines received go past the allowance for
  // extensions and trailers.
  uint32_t chunkFramingReceived();
  // Takes in a chunk line that the parser has read: its size and its
  // extensions (which start right after the size's digits).
  void takeChunkHeader(uint64_t size, boost::beast::string_view extensions);
  // Counts bytes of chunk extensions or trailers against their allowance.
  void countFramingOverhead(uint64_t bytes);
  // Takes in what the header of the reply says, once it is complete.
  void takeHeader();
  // Counts bytes of a status line or header that the parser took, against
  // the bounds of one reply and of all replies to the request.
  void countHeaderBytes(uint32_t bytes);
  // Receives more of the reply after filled_, making room first when the
  // buffer is full.
  void receive();

  int32_t maxBodyBytes_;
  // The received bytes: [parsed_, filled_) are not yet handed to the parser.
  std::unique_ptr<uint8_t[]> received_;
  uint32_t parsed_ = 0;
  uint32_t filled_ = 0;
  // The body bytes: [pos_, end_) are there to be read, [taken_, pos_) are
  // read and not yet counted as consumed.
  std::unique_ptr<uint8_t[]> body_;
  uint32_t bodyCapacity_;
  const uint8_t* pos_;
  const uint8_t* end_;
  const uint8_t* taken_;

  std::unique_ptr<ReplyParser> parser_;  // of the reply being read; none before a request
  bool headerTaken_ = false;
  // What the parser said of the bytes after the body bytes that parse
  // handed out last; judged when parse is called again.
  boost::system::error_code deferredError_;
  uint32_t headerBytes_ = 0;   // of the reply being read
  uint32_t framingBytes_ = 0;  // of all replies to the request
  // Where the search for a line's end resumes, after parsed_, in a header
  // or in the framing of a chunked body.
  uint32_t scanned_ = 0;
  // The chunked body of the reply being read: the bytes of the current
  // chunk's data not yet parsed, what its extensions and trailers have
  // spent, and, once the last chunk line is complete, where after parsed_
  // that line ends and where its complete trailer lines end.
  uint64_t chunkLeft_ = 0;
  uint64_t framingOverhead_ = 0;
  bool inTrailers_ = false;
  uint32_t trailersStart_ = 0;
  uint32_t trailerLinesEnd_ = 0;
  bool connectionSpent_ = false;  // the next request needs a new connection
  RequestProgress progress_ = RequestProgress::kNone;
  bool connectionEnded_ = false;
};
