/*
 * Enforces the low-speed limit with a monotonic timerfd that the socket watches while it waits.
 * startStretch records the start time, zeroes the byte count and arms the timer for lowSpeedTime.
 * read checks the elapsed time before each read, adds up what arrived, and starts a new stretch
 * once lowSpeedBytes have come. A wait that the timer cuts short comes up as INTERRUPTED, which
 * withinStretch turns into TIMED_OUT.
 */
#include "common/thrift_http/low_speed_limit_transport.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <string>

using apache::thrift::transport::TTransportException;

namespace {

// A timerfd, closed when the last holder lets go.
std::shared_ptr<THRIFT_SOCKET> makeTimer() {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (fd < 0) {
    throw TTransportException(TTransportException::UNKNOWN, "cannot create a timer", errno);
  }
  return std::shared_ptr<THRIFT_SOCKET>(new THRIFT_SOCKET(fd), [](THRIFT_SOCKET* timer) {
    ::close(*timer);
    delete timer;
  });
}

}  // namespace

LowSpeedLimitTransport::LowSpeedLimitTransport(std::shared_ptr<VerifyingSSLSocket> socket,
                                               const TimeLimits& limits)
    : socket_(std::move(socket)), limits_(limits), stretchEnd_(makeTimer()) {
  applyClientTimeouts(*socket_, limits_);
  socket_->interruptWaitsOn(stretchEnd_);
  startStretch();
}

void LowSpeedLimitTransport::startStretch() {
  stretchStart_ = Clock::now();
  stretchBytes_ = 0;
  // For example, a lowSpeedTime of 1500 ms splits into 1 s and 500000000 ns; it_interval stays
  // zero, so the timer fires only once per stretch.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.lowSpeedTime);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.lowSpeedTime - seconds);
  itimerspec end{};
  end.it_value.tv_sec = seconds.count();
  end.it_value.tv_nsec = nanoseconds.count();
  if (end.it_value.tv_sec == 0 && end.it_value.tv_nsec == 0) {
    end.it_value.tv_nsec = 1;  // a zero value would disarm the timer
  }
  // Setting the timer also clears an expiry left over from an idle spell.
  timerfd_settime(*stretchEnd_, 0, &end, nullptr);
}

void LowSpeedLimitTransport::tooSlow() const {
  throw TTransportException(TTransportException::TIMED_OUT,
                            "fewer than " + std::to_string(limits_.lowSpeedBytes) +
                                " bytes received in " +
                                std::to_string(limits_.lowSpeedTime.count()) + " ms");
}

template <typename Call>
auto LowSpeedLimitTransport::withinStretch(Call call) {
  try {
    return call();
  } catch (const TTransportException& e) {
    if (e.getType() == TTransportException::INTERRUPTED) {
      tooSlow();
    }
    throw;
  }
}

bool LowSpeedLimitTransport::peek() {
  return withinStretch([&] { return socket_->peek(); });
}

void LowSpeedLimitTransport::write(const uint8_t* buf, uint32_t len) {
  // Restarting here gives the write's own waits a fresh stretch.
  startStretch();
  withinStretch([&] { socket_->write(buf, len); });
}

void LowSpeedLimitTransport::flush() {
  withinStretch([&] { socket_->flush(); });
  // Restarting after the flush makes the wait for the reply count from when the request has gone
  // out, not from before a slow send.
  startStretch();
}

uint32_t LowSpeedLimitTransport::read(uint8_t* buf, uint32_t len) {
  // A read that finds bytes already buffered never waits, so the timer cannot cut it short; this
  // clock check still catches a stretch that has run out.
  if (Clock::now() - stretchStart_ >= limits_.lowSpeedTime) {
    tooSlow();
  }
  const uint32_t got = withinStretch([&] { return socket_->read(buf, len); });
  stretchBytes_ += got;
  // For example, with 1024 bytes per 1000 ms, reads of 512 and then 600 bytes reach 1112 and start
  // a new stretch; the excess does not carry over.
  if (stretchBytes_ >= limits_.lowSpeedBytes) {
    startStretch();
  }
  return got;
}
