// An in-memory connection for a client of a generated service: what the
// client writes collects in one buffer, what it reads comes from bytes the
// test supplies, and every flush can play the server.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <thrift/transport/TVirtualTransport.h>

namespace service_test {

// One connection, seen from the client: what it writes collects in one
// buffer, what it reads comes from bytes the test supplies. A read that
// finds nothing waits up to readWait for more and then reports the end of
// the connection, as a closed socket would.
class TestConnection : public apache::thrift::transport::TVirtualTransport<TestConnection> {
 public:
  // Called at every flush of the client: a stand-in for the server.
  std::function<void(TestConnection&)> onFlush;
  std::chrono::milliseconds readWait{0};

  bool isOpen() const override { return true; }

  void supply(const std::string& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    incoming_ += data;
    changed_.notify_all();
  }

  std::string takeWritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(written_);
    return out;
  }

  size_t bytesRead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readPos_;
  }

  size_t bytesUnread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return incoming_.size() - readPos_;
  }

  bool waitForBytesRead(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return readPos_ >= count; });
  }

  uint32_t read(uint8_t* buf, uint32_t len) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, readWait, [&] { return readPos_ < incoming_.size(); });
    const size_t n = std::min<size_t>(len, incoming_.size() - readPos_);
    incoming_.copy(reinterpret_cast<char*>(buf), n, readPos_);
    readPos_ += n;
    changed_.notify_all();
    return static_cast<uint32_t>(n);
  }

  void write(const uint8_t* buf, uint32_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.append(reinterpret_cast<const char*>(buf), len);
  }

  void flush() override {
    if (onFlush)
      onFlush(*this);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string incoming_;
  size_t readPos_ = 0;
  std::string written_;
};

}  // namespace service_test
