/*
 * Sets a client socket's connect, send and receive limits from the header's constants.
 */
#include "common/socket_timeouts.h"

void applyClientTimeouts(apache::thrift::transport::TSocket& socket) {
  socket.setConnTimeout(kConnectTimeoutMs);
  socket.setSendTimeout(kSendTimeoutMs);
  socket.setRecvTimeout(kReceiveTimeoutMs);
}
