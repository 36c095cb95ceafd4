// Debian's haproxy as a TLS-terminating front-end of the test server that
// requires a client certificate (`verify required`, TLS 1.3 only), for
// end-to-end tests of the programs behind it. It runs as one foreground
// process on a free loopback port, with its configuration in a folder of
// its own, and is stopped by its process id when the object goes.
#pragma once

#include <cstdint>
#include <string>

#include "e2e/frontend_process.h"

namespace e2e {

class HaproxyFrontend {
 public:
  struct Options {
    uint16_t upstreamPort = 0;     // the server behind it, on 127.0.0.1
    std::string caFile;            // it checks the server's certificate, and clients', against it
    std::string certificateChain;  // what haproxy shows its clients
    std::string privateKey;
  };

  // The haproxy program, or "" when it is not installed.
  static std::string program();

  // Starts haproxy (master and worker, which says "Loading success." once
  // it listens) and returns once it listens. Throws std::runtime_error with
  // haproxy's own output when it does not start. Stopped when the object
  // goes.
  explicit HaproxyFrontend(const Options& options);

  // The port it listens on, on 127.0.0.1.
  uint16_t port() const { return process_.port(); }
  // Its output so far, for failure messages.
  std::string output() const { return process_.output(); }

 private:
  FrontendProcess process_;
};

}  // namespace e2e
