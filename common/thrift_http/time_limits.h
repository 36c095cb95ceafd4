// The time limits of a client connection, so that a server that accepts and
// never answers, stops reading, or answers too slowly to be working ends a
// program with its normal failure message instead of a hang. The defaults
// are the programs' limits: generous, they only catch servers that stopped
// working. Tests give short ones.
#pragma once

#include <chrono>
#include <cstddef>

#include <thrift/transport/TSocket.h>

struct TimeLimits {
  std::chrono::milliseconds connect{30000};  // to open the TCP connection
  std::chrono::milliseconds send{30000};     // for each write to make progress
  std::chrono::milliseconds receive{30000};  // for each read to make progress
  // The low-speed limit, as curl's --speed-limit/--speed-time: a reply that
  // delivers fewer than lowSpeedBytes in lowSpeedTime ends the call as a
  // time-out, however steadily its bytes trickle in.
  std::size_t lowSpeedBytes = 1024;
  std::chrono::milliseconds lowSpeedTime{30000};
};

// Sets the connect, send and receive limits on a socket not yet open.
void applyClientTimeouts(apache::thrift::transport::TSocket& socket, const TimeLimits& limits);
