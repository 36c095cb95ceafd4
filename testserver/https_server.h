// The test server's network side: HTTP/1.1 with keep-alive over TLS on
// 127.0.0.1, served by Boost.Beast on one thread of its own. Each request
// goes to the RequestDispatcher; its answer may also be to drop the
// connection or to stay silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "testserver/server_state.h"
#include "testserver/test_certificate.h"

namespace testserver {

class HttpsServer {
 public:
  // Binds 127.0.0.1:port (0 picks a free port) and starts serving. Throws
  // std::runtime_error naming the address and port when it cannot listen.
  HttpsServer(ServerState& state, const CertificateFiles& certificate, uint16_t port);
  // Stops serving and closes every connection.
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  uint16_t port() const;
  int acceptedConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testserver
