// What the two service connections share: the HTTPS channel to one Thrift
// service, connecting it, the capability call that carries the TLS
// handshake, and why a server was not reached. ServiceConnection is what the
// program frame reaches a server through; ServiceClientConnection adds the
// generated client of one service on its own TLS socket pair.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <thrift/transport/TTransport.h>

#include "common/thrift_http/https_thrift_channel.h"
#include "common/thrift_http/time_limits.h"
#include "common/tls/peer_verification.h"

class ServiceConnection {
 public:
  ServiceConnection() = default;
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;
  virtual ~ServiceConnection() = default;

  // Builds the transport stack and opens the TCP connection to server:port;
  // false when that fails (including a failure to set up TLS). The TLS
  // handshake, and with it the certificate check that verification asks
  // for, happens with the first call.
  // The programs keep the default time limits; tests give short ones.
  bool connect(const std::string& server, uint16_t port,
               const PeerVerification& verification = PeerVerification(),
               const TimeLimits& limits = TimeLimits()) {
    return open(server, port, verification, limits);
  }

  // Why the server or its certificate was refused when connect or the first
  // call failed on certificate verification; "" for any other failure.
  virtual std::string peerVerificationFailure() const { return channel.peerVerificationFailure(); }
  // Why the first call's TLS handshake failed when not for the certificate.
  virtual std::string handshakeFailure() const { return channel.handshakeFailure(); }
  // Whether the capability check failed because the server did not answer
  // in time.
  virtual bool timedOut() const { return unanswered; }
  // The status code and reason, as received ("502 Bad Gateway"), when the
  // capability check failed because its call was answered with a server
  // error (5xx); "" otherwise. A gateway in front of a server that is down
  // or silent answers so.
  virtual std::string serverErrorStatus() const { return serverError; }

 protected:
  // Makes the capability check's call; false when it throws, noting
  // whether it threw because the server did not answer in time, or
  // answered with a server error.
  bool answeredCapabilityCall(const std::function<void()>& call);

  // The stack under the derived connection's client, which closes the
  // connection when the object goes (after the client).
  HttpsThriftChannel channel;

 private:
  virtual bool open(const std::string& server, uint16_t port, const PeerVerification& verification,
                    const TimeLimits& limits) = 0;

  bool unanswered = false;
  std::string serverError;
};

// A connection to the service that Client (a generated service client)
// calls, on sockets of SocketFactory (a VerifyingSSLSocketFactory), at the
// address that addressOf gives for a server and port.
template <typename SocketFactory, typename Client>
class ServiceClientConnection : public ServiceConnection {
 public:
  using AddressOf = HttpsServiceAddress (*)(const std::string& server, uint16_t port);

  // As connect, but the server's bytes come from bytes (a test's or a
  // fuzzer's transport) in place of the TLS socket; no certificate check.
  bool connectOver(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                   const std::string& server, uint16_t port) {
    client = channel.openOver<Client>(std::move(bytes), addressOf_(server, port));
    return client != nullptr;
  }

 protected:
  explicit ServiceClientConnection(AddressOf addressOf) : addressOf_(addressOf) {}

  // Set by connect and connectOver; null before and after a failed one.
  std::shared_ptr<Client> client;

 private:
  bool open(const std::string& server, uint16_t port, const PeerVerification& verification,
            const TimeLimits& limits) override {
    client = channel.open<SocketFactory, Client>(verification, addressOf_(server, port), limits);
    return client != nullptr;
  }

  AddressOf addressOf_;
};
