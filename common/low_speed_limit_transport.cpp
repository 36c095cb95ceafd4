/*
 * Enforces the low-speed limit around a TSocket: the constructor and every flush start a stretch,
 * and each read first fails once the stretch has run out, then narrows the socket's receive
 * timeout to what the stretch has left, and counts what arrives. The socket is asked to change its
 * timeout only when the value differs from the one last set.
 */
#include "common/low_speed_limit_transport.h"

#include <algorithm>
#include <string>

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

LowSpeedLimitTransport::LowSpeedLimitTransport(std::shared_ptr<TSocket> socket,
                                               const TimeLimits& limits)
    : socket_(std::move(socket)),
      limits_(limits),
      receiveTimeoutMs_(static_cast<int>(limits.receive.count())) {
  applyClientTimeouts(*socket_, limits_);
  startStretch();
}

void LowSpeedLimitTransport::flush() {
  socket_->flush();
  // The stretch restarts once the request is sent, so the time spent writing it is not counted
  // against the reply.
  startStretch();
}

void LowSpeedLimitTransport::startStretch() {
  stretchStart_ = Clock::now();
  stretchBytes_ = 0;
}

uint32_t LowSpeedLimitTransport::read(uint8_t* buf, uint32_t len) {
  using std::chrono::milliseconds;
  const Clock::duration elapsed = Clock::now() - stretchStart_;
  if (elapsed >= limits_.lowSpeedTime) {
    throw TTransportException(TTransportException::TIMED_OUT,
                              "fewer than " + std::to_string(limits_.lowSpeedBytes) +
                                  " bytes received in " +
                                  std::to_string(limits_.lowSpeedTime.count()) + " ms");
  }
  // A receive limit of 0 would mean no limit at all: wait at least 1 ms.
  const milliseconds left = std::chrono::ceil<milliseconds>(limits_.lowSpeedTime - elapsed);
  // With receive 1000 ms, lowSpeedTime 1000 ms and 400 ms already elapsed, left is 600 ms and the
  // read waits at most 600 ms; with 999.2 ms elapsed, ceil gives 1 ms rather than 0.
  const int timeoutMs =
      static_cast<int>(std::max<milliseconds::rep>(1, std::min(limits_.receive, left).count()));
  if (timeoutMs != receiveTimeoutMs_) {
    socket_->setRecvTimeout(timeoutMs);
    receiveTimeoutMs_ = timeoutMs;
  }
  const uint32_t got = socket_->read(buf, len);
  stretchBytes_ += got;
  // A read that reaches lowSpeedBytes starts a fresh stretch at zero bytes, so bytes beyond the
  // threshold do not count toward the next stretch; a read that returns 0 bytes leaves the stretch
  // as it was.
  if (stretchBytes_ >= limits_.lowSpeedBytes) {
    startStretch();
  }
  return got;
}
