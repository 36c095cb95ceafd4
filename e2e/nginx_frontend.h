// Debian's nginx as a TLS-terminating front-end of the test server, for
// end-to-end tests of the programs behind a real reverse proxy. It runs as
// one foreground process on a free loopback port, with its configuration,
// pid file, logs and temporary folders in a folder of its own (nothing of
// /etc/nginx or /var/log is read or written), and is stopped by its process
// id when the object goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "e2e/frontend_process.h"

namespace e2e {

class NginxFrontend {
 public:
  struct Options {
    uint16_t upstreamPort = 0;     // the server behind it, on 127.0.0.1
    std::string upstreamCaFile;    // nginx checks the server's certificate against it
    std::string upstreamName;      // the name that certificate must hold
    std::string certificateChain;  // what nginx shows its clients
    std::string privateKey;
    std::chrono::seconds keepaliveTimeout{75};  // idle client connections close after it
    // Given: nginx requires a client certificate issued by a CA of this
    // file (ssl_verify_client on) and answers a client without one with its
    // page "400 No required SSL certificate was sent".
    std::string clientCaFile;
  };

  // The nginx program, or "" when it is not installed.
  static std::string program();

  // Starts nginx and returns once it listens (it writes its pid file then).
  // Throws std::runtime_error with nginx's own error output when it does
  // not start. Stopped when the object goes.
  explicit NginxFrontend(const Options& options);

  // The port it listens on, on 127.0.0.1.
  uint16_t port() const { return process_.port(); }
  // The requests it has answered (lines of its access log), once there are
  // expected of them or 5 s have passed: nginx writes a request's line
  // after it has sent the reply, so its client may have ended before then.
  int requestsAnswered(int expected) const;
  // Client connections that nginx has closed while the client still holds
  // them open (its keepalive_timeout passed): connections to port() that
  // wait for their client to close them.
  int connectionsClosedByIt() const;
  // Its error log so far, for failure messages.
  std::string errorLog() const;

 private:
  FrontendProcess process_;
};

}  // namespace e2e
