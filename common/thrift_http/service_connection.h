// What the two service connections share: the HTTPS channel to one Thrift
// service, connecting it, making calls on it (the one place that catches
// what a call throws), and why the connection or its last call failed
// (CallFailure). ServiceConnection is what the program
// frame reaches a server through; ServiceClientConnection adds the generated
// client of one service on its own TLS socket pair.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <thrift/transport/TTransport.h>

#include "common/thrift_http/call_failure.h"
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
  // false when that fails (including a failure to set up TLS), with the
  // reason in lastFailure(). The TLS handshake, and with it the certificate
  // check that verification asks for, happens with the first call.
  // The programs keep the default time limits; tests give short ones.
  bool connect(const std::string& server, uint16_t port,
               const PeerVerification& verification = PeerVerification(),
               const TimeLimits& limits = TimeLimits());

  // Why connect, or the last call, failed: None after one that did not,
  // and after a call whose reply arrived and said no (see CallFailure).
  const CallFailure& lastFailure() const { return failure_; }

 protected:
  // Readies the channel for a call and forgets the last failure.
  void startCall();
  // Notes why a call failed from what it threw: the server refusing the
  // caller (the services' Unauthorized) is Unauthorized, everything else
  // as callFailureOf tells it.
  void noteCallException(std::exception_ptr thrown);
  // Where the connection goes, for the words of its failures; forgets the
  // last failure.
  void aimAt(const std::string& server, uint16_t port);
  // Keeps failure as why connect, or the last call, failed, naming the
  // server aimed at.
  void keep(CallFailure failure);
  // Notes why the last call failed, for a reason the stack cannot see.
  void noteFailure(CallFailure::Kind kind);

  // The stack under the derived connection's client, which closes the
  // connection when the object goes (after the client).
  HttpsThriftChannel channel;

 private:
  virtual bool open(const std::string& server, uint16_t port, const PeerVerification& verification,
                    const TimeLimits& limits) = 0;

  std::string server_;
  uint16_t port_ = 0;
  CallFailure failure_;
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
    aimAt(server, port);
    client = channel.openOver<Client>(std::move(bytes), addressOf_(server, port));
    return openedClient();
  }

 protected:
  explicit ServiceClientConnection(AddressOf addressOf) : addressOf_(addressOf) {}

  // Makes one call on the client, call(client): true when it returned;
  // false without a client, or when it threw, with the reason in
  // lastFailure() (see noteCallException). The one place that catches what a
  // call throws.
  template <typename Call>
  bool called(Call&& call) {
    if (client == nullptr) {
      return false;
    }
    startCall();
    try {
      call(*client);
      return true;
    } catch (...) {
      noteCallException(std::current_exception());
    }
    return false;
  }

  // Set by connect and connectOver; null before and after a failed one.
  std::shared_ptr<Client> client;

 private:
  // Whether the channel opened and gave a client; why not when it did not.
  bool openedClient() {
    if (client == nullptr) {
      keep(channel.openFailure());
    }
    return client != nullptr;
  }

  bool open(const std::string& server, uint16_t port, const PeerVerification& verification,
            const TimeLimits& limits) override {
    client = channel.open<SocketFactory, Client>(verification, addressOf_(server, port), limits);
    return openedClient();
  }

  AddressOf addressOf_;
};
