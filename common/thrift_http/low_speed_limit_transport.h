// The transport between a client's HTTP layer and its socket that keeps a
// reply from trickling in forever: the socket's receive limit alone restarts
// with every byte, so a server sending one byte a second would never time
// out. From the moment a request is written, every stretch of the low-speed
// time must bring at least the low-speed bytes (TimeLimits), or the exchange
// fails with TTransportException TIMED_OUT; a stretch starts again whenever
// that many bytes have come.
//
// The end of the stretch is a timer that the socket watches while it waits,
// so it also ends a wait inside the TLS layer: a handshake, or a TLS record
// whose bytes trickle in, which the socket would otherwise wait out byte by
// byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <thrift/transport/TVirtualTransport.h>

#include "common/thrift_http/idle_connection_probe.h"
#include "common/thrift_http/time_limits.h"
#include "common/tls/verifying_ssl_socket.h"

class LowSpeedLimitTransport
    : public apache::thrift::transport::TVirtualTransport<LowSpeedLimitTransport>,
      public IdleConnectionProbe {
 public:
  // Sets the connect, send and receive limits on socket (not yet open) and
  // makes its waits end when a stretch runs out.
  LowSpeedLimitTransport(std::shared_ptr<VerifyingSSLSocket> socket, const TimeLimits& limits);

  bool isOpen() const override { return socket_->isOpen(); }
  bool peek() override;
  void open() override { socket_->open(); }
  void close() override { socket_->close(); }
  // Asks the socket, without waiting and outside any stretch.
  bool closedOrHoldingBytes() override { return socket_->closedOrHoldingBytes(); }

  uint32_t read(uint8_t* buf, uint32_t len);
  // Writing a request starts a stretch: the wait for its reply counts from
  // here, and so does the handshake that the first write carries.
  void write(const uint8_t* buf, uint32_t len);
  void flush() override;

 private:
  using Clock = std::chrono::steady_clock;

  void startStretch();
  // Runs one socket call; a wait that the stretch's end cut short is a
  // time-out.
  template <typename Call>
  auto withinStretch(Call call);
  [[noreturn]] void tooSlow() const;

  std::shared_ptr<VerifyingSSLSocket> socket_;
  TimeLimits limits_;
  // A timerfd that becomes readable when the stretch runs out.
  std::shared_ptr<THRIFT_SOCKET> stretchEnd_;
  Clock::time_point stretchStart_;
  std::size_t stretchBytes_ = 0;
};
