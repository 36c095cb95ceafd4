// The transport between a client's HTTP layer and its socket that keeps a
// reply from trickling in forever: the socket's receive limit alone restarts
// with every byte, so a server sending one byte a second would never time
// out. Counted from the moment a request has been sent, every stretch of the
// low-speed time must bring at least the low-speed bytes (TimeLimits), or the
// next read fails with TTransportException TIMED_OUT; a stretch starts again
// whenever that many bytes have come. Each read also waits no longer than
// the stretch has left.
//
// It sees the bytes as the socket hands them out, so it works at the TLS
// record level: bytes trickling inside one record are not seen until the
// record is complete.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <thrift/transport/TSocket.h>
#include <thrift/transport/TVirtualTransport.h>

#include "common/socket_timeouts.h"

class LowSpeedLimitTransport
    : public apache::thrift::transport::TVirtualTransport<LowSpeedLimitTransport> {
 public:
  // Sets the connect, send and receive limits on socket (not yet open).
  LowSpeedLimitTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket,
                         const TimeLimits& limits);

  bool isOpen() const override { return socket_->isOpen(); }
  bool peek() override { return socket_->peek(); }
  void open() override { socket_->open(); }
  void close() override { socket_->close(); }

  uint32_t read(uint8_t* buf, uint32_t len);
  void write(const uint8_t* buf, uint32_t len) { socket_->write(buf, len); }
  // Sends what was written; the wait for the reply starts now.
  void flush() override;

 private:
  using Clock = std::chrono::steady_clock;

  void startStretch();

  std::shared_ptr<apache::thrift::transport::TSocket> socket_;
  TimeLimits limits_;
  Clock::time_point stretchStart_;
  std::size_t stretchBytes_ = 0;
  int receiveTimeoutMs_;  // as last set on the socket
};
