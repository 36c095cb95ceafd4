// The HTTP client transport of both connections: Thrift's THttpClient for
// the request, with the reply read by Boost.Beast's incremental HTTP/1.1
// response parser and its body handed out as a stream through one buffer as
// it arrives, instead of collected whole before the first read. What of the
// received bytes the parser is handed, and the bounds of the reply's
// framing, are the reply framing's (reply_framing.h); a reply body may hold
// at most maxBodyBytes, and memory follows the bytes received, never the
// size announced.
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
// A reply with a status but 200 fails the call (HttpStatusError) with the
// words of its page (error_page_words.h): the first kErrorPageBytes of its
// body at most, as far as they have arrived when its header has, without
// waiting for more. The connection is not used again after it.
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

#include "common/thrift_http/reply_framing.h"
#include "common/thrift_http/request_progress.h"

class StreamingHttpClient : public apache::thrift::transport::THttpClient {
 public:
  // The body buffer's size until a read ahead needs more.
  static constexpr uint32_t kBodyBufferBytes = 64 * 1024;
  // How much of the page that comes with a status but 200 is read for its
  // words: enough for the head and first heading of a front-end's page.
  static constexpr uint32_t kErrorPageBytes = 4096;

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

  // Whether no body bytes are left to read: receives until one arrives or
  // the body ends. Before any of the body is read, whether it is empty.
  bool atBodyEnd() { return available() == 0 && !nextBodyBytes(); }
  // The media type of the reply, once its header is read, where it is not
  // Thrift's (ReplyFraming::mediaType).
  std::string mediaType() const { return framing_.mediaType(); }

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

  // Reads the header of the reply to the last request, as the framing
  // judges it. A status but 200 throws the framing's HttpStatusError with
  // the words of the page that came with it, as far as it has arrived.
  void readHeader();
  // Reads into *page the start of the body of a reply refused for its
  // status: at most kErrorPageBytes, of the bytes received already and of
  // those that the transport has without waiting (an IdleConnectionProbe's
  // answer; none from another transport), so that the failure comes no
  // later than without the page. Whether the body ended within them; a
  // body that cannot be read ends the page.
  bool readArrivedPage(std::string* page);
  // Reads body bytes into [into, into + room): the number read, 0 at the end
  // of the body.
  uint32_t readBody(uint8_t* into, uint32_t room);
  // Receives more of the reply, for the framing.
  void receive();

  ReplyFraming framing_;
  // The body bytes: [pos_, end_) are there to be read, [taken_, pos_) are
  // read and not yet counted as consumed.
  std::unique_ptr<uint8_t[]> body_;
  uint32_t bodyCapacity_;
  const uint8_t* pos_;
  const uint8_t* end_;
  const uint8_t* taken_;

  bool connectionSpent_ = false;  // the next request needs a new connection
  RequestProgress progress_ = RequestProgress::kNone;
  bool connectionEnded_ = false;
};
