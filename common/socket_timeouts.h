// Time limits on a client socket, so that a server that accepts and never
// answers (or stops reading) ends a program with its normal failure message
// instead of a hang. Generous: they only catch servers that stopped working.
#pragma once

#include <thrift/transport/TSocket.h>

constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 30000;
constexpr int kReceiveTimeoutMs = 30000;

// Sets the connect, send and receive time limits on a socket not yet open.
void applyClientTimeouts(apache::thrift::transport::TSocket& socket);
