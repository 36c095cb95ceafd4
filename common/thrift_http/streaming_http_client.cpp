/*
 * Streams an HTTP reply's body through one buffer instead of collecting it whole. flush decides
 * whether the request needs a new connection, sends it, empties the buffer and starts the framing
 * on a new reply. Reads pull body bytes through nextBodyBytes or appendBodyBytes, which read the
 * header on first use and then the body through readBody, calling receive whenever the framing
 * needs more bytes from transport_. checkReadBytesAvailable grows the buffer only through
 * readAhead. Bytes between taken_ and pos_ are counted as consumed before each reset, which keeps
 * the library's message-size accounting exact.
 */
#include "common/thrift_http/streaming_http_client.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <thrift/TConfiguration.h>

#include "common/thrift_http/error_page_words.h"
#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/idle_connection_probe.h"

using apache::thrift::TConfiguration;
using apache::thrift::transport::THttpClient;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {

// Thrown when the body ends before a read or a read-ahead is satisfied.
[[noreturn]] void noMoreData() {
  throw TTransportException(TTransportException::END_OF_FILE, "No more data to read.");
}

}  // namespace

// framing_ and the TConfiguration share maxBodyBytes: the framing caps the body, and the
// configuration bounds checkReadBytesAvailable. All three pointers start at the buffer's start, so
// nothing is available until a reply is read.
StreamingHttpClient::StreamingHttpClient(std::shared_ptr<TTransport> transport,
                                         const std::string& host, const std::string& path,
                                         int32_t maxBodyBytes)
    : THttpClient(std::move(transport), host, path, std::make_shared<TConfiguration>(maxBodyBytes)),
      framing_(maxBodyBytes),
      body_(new uint8_t[kBodyBufferBytes]),
      bodyCapacity_(kBodyBufferBytes),
      pos_(body_.get()),
      end_(body_.get()),
      taken_(body_.get()) {}

StreamingHttpClient::~StreamingHttpClient() = default;

void StreamingHttpClient::flush() {
  // A connection kept from an earlier reply may have been closed by the
  // server while it was idle, or hold bytes that no request asked for; they
  // are never read as this request's reply.
  const bool keptFromAReply = framing_.replyStarted() && !connectionSpent_;
  // connectionSpent_ is cleared only when readBody reaches the end of a keep-alive reply, so a
  // status failure, a closing reply or an unfinished one reopens. Before any reply has started,
  // keptFromAReply is false and no probe is made.
  if (connectionSpent_ || (keptFromAReply && keptConnectionUnfit())) {
    // Whatever the old connection still held belongs to no request.
    framing_.dropReceived();
    progress_ = RequestProgress::kConnecting;
    transport_->close();
    transport_->open();
  }
  // Until its reply is read to the end on a kept-alive connection.
  connectionSpent_ = true;
  // kWritten is set only if THttpClient::flush returns, so a throw while writing leaves kWriting.
  progress_ = RequestProgress::kWriting;
  connectionEnded_ = false;
  THttpClient::flush();
  progress_ = RequestProgress::kWritten;
  // The connection holds nothing received before this request: its reply
  // starts with the next bytes to arrive.
  pos_ = end_ = taken_ = body_.get();
  // Started after the buffer reset, so the framing parses only bytes that arrive after this
  // request.
  framing_.startReply();
}

bool StreamingHttpClient::keptConnectionUnfit() {
  if (framing_.holdsUnparsed()) {
    return true;  // received after the last reply
  }
  // Without an IdleConnectionProbe, only the framing's own unparsed bytes are judged.
  auto* probe = dynamic_cast<IdleConnectionProbe*>(transport_.get());
  return probe != nullptr && probe->closedOrHoldingBytes();
}

uint32_t StreamingHttpClient::readEnd() {
  // Each pass drops the buffered bytes, counting them as consumed, until readBody reports the end
  // and sets connectionSpent_ from keep-alive.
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
  // Before flush starts a reply there is no body.
  if (!framing_.replyStarted()) {
    return false;
  }
  // The header is read lazily, so a status failure surfaces on the first body read.
  if (!framing_.headerParsed()) {
    readHeader();
  }
  const auto room = static_cast<uint32_t>(body_.get() + bodyCapacity_ - end_);
  const uint32_t written = readBody(const_cast<uint8_t*>(end_), room);
  end_ += written;
  return written > 0;
}

void StreamingHttpClient::readAhead(long numBytes) {
  while (static_cast<long>(available()) < numBytes) {
    if (end_ == body_.get() + bodyCapacity_) {
      // Counted before taken_ is moved back to the buffer's start.
      countConsumedMessageBytes(pos_ - taken_);
      const uint32_t kept = available();
      // Read bytes before pos_ are dropped by sliding; only a buffer full of unread bytes grows.
      if (pos_ != body_.get()) {
        std::memmove(body_.get(), pos_, kept);
      } else {
        // Full of bytes still to be read: twice the room, at most what the
        // check needs.
        bodyCapacity_ =
            static_cast<uint32_t>(std::min<long>(2 * static_cast<long>(bodyCapacity_), numBytes));
        // With 65,536 unread bytes and numBytes 100,000, the capacity becomes min(131,072,
        // 100,000) = 100,000, with the unread bytes at the start.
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

void StreamingHttpClient::readHeader() {
  try {
    // receive feeds the framing until it holds a whole final header; a malformed or cut-off header
    // throws.
    while (!framing_.parseHeader()) {
      receive();
    }
  } catch (HttpStatusError& status) {
    // Restored so that reading the page does not change what connectionEnded() reports for this
    // failure.
    const bool ended = connectionEnded_;
    std::string page;
    const bool pageEnded = readArrivedPage(&page);
    connectionEnded_ = ended;
    status.setPageWords(errorPageWords(framing_.mediaType(), page, pageEnded));
    // Rethrows the caught object itself, carrying the words just set on it.
    throw;
  }
  // A Content-Length lets the size accounting refuse announced sizes without reading; for other
  // bodies the cap bounds them.
  if (const auto length = framing_.contentLength()) {
    updateKnownMessageSize(static_cast<long>(*length));
  }
}

bool StreamingHttpClient::readArrivedPage(std::string* page) {
  if (!framing_.pageReadable()) {
    return false;
  }
  auto* probe = dynamic_cast<IdleConnectionProbe*>(transport_.get());
  page->resize(kErrorPageBytes);
  auto* into = reinterpret_cast<uint8_t*>(page->data());
  uint32_t read = 0;
  bool ended = false;
  try {
    while (read < kErrorPageBytes) {
      const std::optional<uint32_t> written =
          framing_.parseBody(into + read, kErrorPageBytes - read);
      // parseBody gives nullopt when it needs more bytes, and 0 at the body's end.
      if (written) {
        read += *written;
        ended = *written == 0;
        if (ended) {
          break;
        }
      } else if (probe != nullptr && probe->closedOrHoldingBytes()) {
        receive();
      } else {
        break;  // the rest has not arrived
      }
    }
  } catch (const std::exception&) {
    // The page ends where its bytes could not be read.
  }
  // Trimmed to what was read; a parse failure keeps the bytes before it.
  page->resize(read);
  return ended;
}

uint32_t StreamingHttpClient::readBody(uint8_t* into, uint32_t room) {
  std::optional<uint32_t> written;
  while (!(written = framing_.parseBody(into, room))) {
    receive();
  }
  // At the body's end the connection stays usable only if the reply keeps it alive.
  if (*written == 0) {
    connectionSpent_ = !framing_.keepAlive();
  }
  return *written;
}

void StreamingHttpClient::receive() {
  const bool endsWithConnection = framing_.endsWithConnection();
  uint32_t room = 0;
  uint8_t* into = framing_.receiveInto(&room);
  uint32_t got = 0;
  try {
    got = transport_->read(into, room);
  } catch (const TTransportException& e) {
    // For a body framed by the connection's end, END_OF_FILE ends the body instead of failing it.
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
    // The framing learns of the end before the zero-byte count is reported.
    framing_.receivedEnd();
  }
  framing_.received(got);
}

uint32_t StreamingHttpClient::readAllSlow(uint8_t* buf, uint32_t len) {
  uint32_t have = 0;
  while (have < len) {
    // Refills only an empty buffer, so bytes keep their order across refills.
    if (pos_ == end_ && !nextBodyBytes()) {
      noMoreData();
    }
    // For example, with len 10 and 4 bytes buffered, 4 are copied and then the buffer is refilled
    // for the other 6.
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
