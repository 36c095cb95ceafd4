// The token tool's connection to the admin service VantorixService: TLS
// socket, HTTP POST to "/thrift/binary", binary protocol multiplexed as "vx".
// It confirms that the server supports command-line administration and
// logs an administrator on to obtain the session string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VantorixService.h"
#include "common/https_thrift_channel.h"
#include "common/peer_verification.h"
#include "common/socket_timeouts.h"
#include "gettoken/kvx_vantorix_ssl_socket.h"

class AdminServiceConnection {
 public:
  AdminServiceConnection() = default;
  AdminServiceConnection(const AdminServiceConnection&) = delete;
  AdminServiceConnection& operator=(const AdminServiceConnection&) = delete;

  // Builds the transport stack and opens the TCP connection; false when
  // anything on the way fails (including a failure to set up TLS). The TLS
  // handshake, and with it the certificate check that verification asks
  // for, happens with the first call.
  // The programs keep the default time limits; tests give short ones.
  bool connect(const std::string& server, uint16_t port,
               const PeerVerification& verification = PeerVerification(),
               const TimeLimits& limits = TimeLimits());

  // As connect, but the server's bytes come from bytes (a test's or a
  // fuzzer's transport) in place of the TLS socket; no certificate check.
  bool connectOver(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                   const std::string& server, uint16_t port);

  // True only for admin interface version 1 with isCLISupported set and true.
  bool isCliSupported();

  // Logs the user on with administrator access. On failure it writes one of
  // its three messages to standard error and returns false.
  bool logon(const std::string& user, const std::string& domain, const std::string& password,
             std::string& session);

  // Why the server or its certificate was refused when connect or the first
  // call failed on certificate verification; "" for any other failure.
  std::string peerVerificationFailure() const;
  // Why the first call's TLS handshake failed when not for the certificate.
  std::string handshakeFailure() const { return channel.handshakeFailure(); }
  // Whether the capability check failed because the server did not answer
  // in time.
  bool timedOut() const { return unanswered; }

 private:
  // The stack under client, which closes the connection when the object
  // goes (after client, declared after it).
  HttpsThriftChannel channel;
  std::shared_ptr<kelvora::thrift::VantorixServiceClient> client;
  bool unanswered = false;
};
