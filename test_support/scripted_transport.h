// A connection in memory for transport tests: hands out the bytes a server
// would send, at most `step` bytes per read (or, given several steps, at
// most the next of them, round and round), and keeps what is written.
//
// A connection's script may hold several exchanges, given as a list or as
// one string with kNextRequest between them: the bytes of the first are
// there from the start, those of the (n+1)-th come once the (n+1)-th
// request on the connection has been written (flushed), as a server
// answers. Bytes placed after a reply in the same exchange are what a
// server sent before the next request. Once the script of a connection is
// handed out and no exchange follows, the server has closed it: reads
// return 0.
//
// As an IdleConnectionProbe it tells, without reading, whether bytes are
// waiting that no read took, or the server has closed the connection.
//
// After close, open starts the next connection of the script; with none
// left, a connection on which the server sends nothing. Bytes the closed
// connection did not hand out are gone with it, as on a real one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include <thrift/transport/TVirtualTransport.h>

#include "common/thrift_http/idle_connection_probe.h"

class ScriptedTransport : public apache::thrift::transport::TVirtualTransport<ScriptedTransport>,
                          public IdleConnectionProbe {
 public:
  // Between the bytes of one exchange and those of the next on one
  // connection.
  static inline const std::string kNextRequest = "\xffNEXT-REQUEST\xff";

  // What the server sends on one connection, exchange by exchange.
  using Exchanges = std::vector<std::string>;

  // The parts of text between separators: one more than the separators.
  static std::vector<std::string> splitAt(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, from)) {
      parts.push_back(text.substr(from, at - from));
      from = at + separator.size();
    }
    parts.push_back(text.substr(from));
    return parts;
  }

  // The exchanges of incoming, split at kNextRequest.
  static Exchanges exchangesOf(const std::string& incoming) {
    return splitAt(incoming, kNextRequest);
  }

  ScriptedTransport(const std::string& incoming, uint32_t step) : steps_{step} {
    start(exchangesOf(incoming));
  }
  // steps must not be empty.
  ScriptedTransport(const std::string& incoming, std::vector<uint32_t> steps)
      : steps_(std::move(steps)) {
    start(exchangesOf(incoming));
  }
  ScriptedTransport(Exchanges exchanges, std::vector<uint32_t> steps) : steps_(std::move(steps)) {
    start(std::move(exchanges));
  }

  // What the server sends on the connection opened after this one closes.
  void thenOnNextConnection(const std::string& incoming) {
    later_.push_back(exchangesOf(incoming));
  }
  void thenOnNextConnection(Exchanges exchanges) { later_.push_back(std::move(exchanges)); }

  bool isOpen() const override { return !closed_; }
  void open() override {
    ++opens_;
    if (closed_) {
      /// A new connection never carries what the closed one left unread.
      start(later_.empty() ? Exchanges{""} : std::move(later_.front()));
      if (!later_.empty()) {
        later_.pop_front();
      }
    }
    closed_ = false;
  }
  void close() override {
    ++closes_;
    closed_ = true;
  }

  // 0 once every byte sent so far has been handed out.
  uint32_t read(uint8_t* buf, uint32_t len) {
    const uint32_t step = steps_[reads_++ % steps_.size()];
    const auto give =
        static_cast<uint32_t>(std::min<std::size_t>({len, step, incoming_.size() - handedOut_}));
    std::memcpy(buf, incoming_.data() + handedOut_, give);
    handedOut_ += give;
    return give;
  }
  void write(const uint8_t* buf, uint32_t len) {
    written_.append(reinterpret_cast<const char*>(buf), len);
  }
  // A request is complete: after the first, the server sends the next
  // exchange's bytes.
  void flush() override {
    if (++requests_ > 1 && !exchanges_.empty()) {
      incoming_ += exchanges_.front();
      exchanges_.pop_front();
    }
  }

  bool closedOrHoldingBytes() override {
    return closed_ || handedOut_ < incoming_.size() || exchanges_.empty();
  }

  // Of the current connection.
  std::size_t handedOut() const { return handedOut_; }
  std::size_t reads() const { return reads_; }
  // Of all connections.
  const std::string& written() const { return written_; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }

 private:
  // Takes exchanges as the script of a new connection.
  void start(Exchanges exchanges) {
    exchanges_.assign(std::make_move_iterator(exchanges.begin()),
                      std::make_move_iterator(exchanges.end()));
    incoming_ = exchanges_.empty() ? std::string() : std::move(exchanges_.front());
    if (!exchanges_.empty()) {
      exchanges_.pop_front();
    }
    handedOut_ = 0;
    requests_ = 0;
  }

  std::string incoming_;               // sent so far on this connection
  std::deque<std::string> exchanges_;  // to be sent on this connection, one a request
  std::vector<uint32_t> steps_;
  std::deque<Exchanges> later_;
  std::size_t handedOut_ = 0;
  std::size_t reads_ = 0;
  int requests_ = 0;
  std::string written_;
  bool closed_ = false;
  int opens_ = 0;
  int closes_ = 0;
};
