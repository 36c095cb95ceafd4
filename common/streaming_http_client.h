// The HTTP client transport of both connections: Thrift's THttpClient for
// the request, with the reply body handed out as a stream through one fixed
// buffer as it arrives, instead of collected whole before the first read.
//
// Bounds against a hostile server:
// - a reply body may hold at most maxBodyBytes: a larger Content-Length, or
//   a chunk that would take the body past it, fails the read as soon as it
//   is announced; memory follows the bytes received, never the size
//   announced;
// - a header line, or a chunk line, may be at most kBufferBytes long, and
//   one reply's headers, chunk lines and trailers together at most
//   kMaxFramingBytes;
// - checkReadBytesAvailable knows the exact rest of the body (the whole rest
//   for a Content-Length, the rest of maxBodyBytes for chunks), so that a
//   protocol refuses a size announced in the reply that the rest of the body
//   cannot hold. The library's message-size accounting does the counting:
//   the maximum message size of the TConfiguration is maxBodyBytes,
//   updateKnownMessageSize takes the Content-Length and
//   countConsumedMessageBytes what the reader has taken.
//
// read, readAll, borrow, consume and checkReadBytesAvailable are inline, so
// that a protocol templated on this class reads without a virtual call; the
// TTransport interface reaches the same code. readEnd reads what is left of
// the body, so that the next reply on a kept-alive connection starts clean.
//
// Uses protected members of Thrift's THttpTransport: transport_ (the
// transport under HTTP, read here directly), chunked_ and contentLength_ (set
// by THttpClient::parseHeader), and the protected parseStatusLine and
// parseHeader of THttpClient, called here for each header line. Its own read
// path (httpBuf_, readBuffer_, readHeaders_) is not used.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <thrift/transport/THttpClient.h>

class StreamingHttpClient : public apache::thrift::transport::THttpClient {
 public:
  static constexpr uint32_t kBufferBytes = 64 * 1024;
  static constexpr uint32_t kMaxFramingBytes = 1024 * 1024;

  // Requests go over transport as POSTs to path with the Host header host.
  StreamingHttpClient(std::shared_ptr<apache::thrift::transport::TTransport> transport,
                      const std::string& host, const std::string& path, int32_t maxBodyBytes);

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
  // hold numBytes more bytes.
  void checkReadBytesAvailable(long numBytes) {
    countConsumedMessageBytes(pos_ - taken_);
    taken_ = pos_;
    TTransport::checkReadBytesAvailable(numBytes);
  }

  uint32_t read_virt(uint8_t* buf, uint32_t len) override { return read(buf, len); }
  uint32_t readAll_virt(uint8_t* buf, uint32_t len) override { return readAll(buf, len); }
  const uint8_t* borrow_virt(uint8_t* buf, uint32_t* len) override { return borrow(buf, len); }
  void consume_virt(uint32_t len) override { consume(len); }

  // Reads and drops the rest of the reply.
  uint32_t readEnd() override;

  // Sends the request; what follows is read as its reply.
  void flush() override;

 protected:
  // THttpClient's, after refusing a Content-Length that is not a number or
  // is larger than the body may be.
  void parseHeader(char* header) override;

 private:
  // Where the reader is in the reply.
  enum class Part { Headers, Body, ChunkLine, ChunkBody, ChunkEnd, Trailers, Done };

  uint32_t available() const { return static_cast<uint32_t>(end_ - pos_); }

  // Makes the next body bytes available in [pos_, end_); false at the end
  // of the body.
  bool nextBodyBytes();
  uint32_t readAllSlow(uint8_t* buf, uint32_t len);
  const uint8_t* borrowSlow(uint8_t* buf, uint32_t* len);
  [[noreturn]] void consumeTooMuch() const;

  void readHeaders();
  // The next line, without its CRLF; counted against kMaxFramingBytes.
  std::string readLine();
  // Reads more of the reply into the buffer after filled_.
  void fill();
  // Hands out up to bodyLeft_ buffered bytes as the next body bytes.
  void takeBodyBytes();

  int32_t maxBodyBytes_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t parsed_ = 0;  // buffer_[0, parsed_) is used up
  uint32_t filled_ = 0;  // buffer_[parsed_, filled_) is received and not yet parsed
  const uint8_t* pos_;   // the body bytes [pos_, end_) are there to be read
  const uint8_t* end_;
  const uint8_t* taken_;  // [taken_, pos_) is read and not yet counted as consumed
  Part part_ = Part::Headers;
  uint64_t bodyLeft_ = 0;  // of the body or chunk, not yet in the buffer's body bytes
  uint32_t framingBytes_ = 0;
};
