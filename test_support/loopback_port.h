// A TCP port on 127.0.0.1 held by the test, for connections that must fail:
// while bound (and not listening) a connection to it is refused and no other
// process can take it; after listen() it accepts connections that the test
// answers itself. Closed when the object goes.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace test_support {

class LoopbackPort {
 public:
  LoopbackPort() : LoopbackPort(0) {}
  // Takes the given port, e.g. one a server stopped listening on (the
  // connections it closed may linger there: their address may be reused).
  explicit LoopbackPort(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof(address);
    const int reuse = 1;
    if (fd_ >= 0 && port != 0) {
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    }
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd_ >= 0)
        close(fd_);
      throw std::runtime_error("cannot bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPort() { close(fd_); }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void listen() {
    if (::listen(fd_, 4) != 0)
      throw std::runtime_error("cannot listen on a loopback port");
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

}  // namespace test_support
