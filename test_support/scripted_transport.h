// A connection in memory for transport tests: hands out the bytes a server
// would send, at most `step` bytes per read (or, given several steps, at
// most the next of them, round and round), and keeps what is written.
// After close, open starts the next connection of the script; with none
// left, a connection on which the server sends nothing. Bytes the closed
// connection did not hand out are gone with it, as on a real one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <thrift/transport/TVirtualTransport.h>

class ScriptedTransport : public apache::thrift::transport::TVirtualTransport<ScriptedTransport> {
 public:
  ScriptedTransport(std::string incoming, uint32_t step)
      : incoming_(std::move(incoming)), steps_{step} {}
  // steps must not be empty.
  ScriptedTransport(std::string incoming, std::vector<uint32_t> steps)
      : incoming_(std::move(incoming)), steps_(std::move(steps)) {}

  // What the server sends on the connection opened after this one closes.
  void thenOnNextConnection(std::string incoming) { later_.push_back(std::move(incoming)); }

  bool isOpen() const override { return !closed_; }
  void open() override {
    ++opens_;
    if (closed_) {
      /// A new connection never carries what the closed one left unread.
      incoming_.clear();
      if (!later_.empty()) {
        incoming_ = std::move(later_.front());
        later_.pop_front();
      }
      handedOut_ = 0;
    }
    closed_ = false;
  }
  void close() override {
    ++closes_;
    closed_ = true;
  }

  // 0 once every byte has been handed out, as a closed connection.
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

  // Of the current connection.
  std::size_t handedOut() const { return handedOut_; }
  std::size_t reads() const { return reads_; }
  // Of all connections.
  const std::string& written() const { return written_; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }

 private:
  std::string incoming_;
  std::vector<uint32_t> steps_;
  std::deque<std::string> later_;
  std::size_t handedOut_ = 0;
  std::size_t reads_ = 0;
  std::string written_;
  bool closed_ = false;
  int opens_ = 0;
  int closes_ = 0;
};
