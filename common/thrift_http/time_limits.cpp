/*
 * Copies the connect, send and receive limits onto a Thrift socket as int milliseconds; the
 * low-speed limit is not set here.
 */
#include "common/thrift_http/time_limits.h"

void applyClientTimeouts(apache::thrift::transport::TSocket& socket, const TimeLimits& limits) {
  socket.setConnTimeout(static_cast<int>(limits.connect.count()));
  socket.setSendTimeout(static_cast<int>(limits.send.count()));
  socket.setRecvTimeout(static_cast<int>(limits.receive.count()));
}
