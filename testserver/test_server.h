// The project's HTTPS test server: the CLI service and the admin service
// over TLS on 127.0.0.1, with an in-memory user database, the certificate
// its folder holds (made at start-up where none there serves), a record of
// every call and controls that make it misbehave. Runs on a thread of its own from construction to
// destruction, so a test can start it in-process and run the programs against it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "testserver/certificate_reuse.h"
#include "testserver/server_state.h"
#include "testserver/test_certificate.h"

namespace testserver {

class HttpsServer;

class TestServer {
 public:
  struct Options {
    uint16_t port = 0;  // 0 picks a free port
    // Must exist. The PEM files there are used when they serve the server
    // of certificateNames; else new ones are written there.
    std::string certificateDirectory;
    CertificateNames certificateNames;  // names in the server certificate
    // Made into new certificates, never found in the folder's (see
    // CertificateFlaw): for tests of how clients refuse them.
    CertificateFlaw certificateFlaw = CertificateFlaw::kNone;
  };

  explicit TestServer(const Options& options);
  // Runs `prepare` on the new server before it listens, so that the first
  // connection already finds what it fills in (users, administrators,
  // sessions). port() is not known while it runs.
  TestServer(const Options& options, const std::function<void(TestServer&)>& prepare);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  uint16_t port() const;
  // The CA certificate to trust (e.g. a client's --cafile).
  const std::string& caFile() const { return certificate_.caFile; }
  // All its certificate files: the CA, the server's chain and its key (e.g.
  // for a front-end that shows clients the same certificate).
  const CertificateFiles& certificateFiles() const { return certificate_; }
  // What the certificate folder held at the start: Usable when the server
  // uses those files, else it wrote new ones.
  const CertificatesFound& certificatesFound() const { return certificatesFound_; }
  int acceptedConnections() const;

  UserDatabase& database() { return state_.database; }
  Accounts& accounts() { return state_.accounts; }
  CallLog& calls() { return state_.calls; }
  // Off by default; see PreparedReplies.
  PreparedReplies& preparedReplies() { return state_.preparedReplies; }
  // Misbehave on the `occurrence`-th call to `messageName` ("cli:getUsers",
  // "vx:logon"; 1 = first call) or, with 0, on every call to it. Error
  // numbers apply to the CLI service's user and group methods, the version
  // kinds to getVersion; the others to any call.
  void misbehave(const std::string& messageName, Misbehaviour misbehaviour, int occurrence = 0);
  // Back to good behaviour; the call counts start again. (Leaves mute.)
  void behave();
  // While on, new connections are accepted and never answered, not even the
  // TLS handshake.
  void mute(bool on) { state_.muteConnections = on; }
  // While on, new connections must present a client certificate (TLS 1.3
  // only): the server refuses a client without one, after the client's
  // side of the handshake, with the alert certificate_required.
  void demandClientCertificate(bool on) { state_.demandClientCertificate = on; }
  // While not 0, new connections are refused with the TLS alert numbered
  // description (TLS13_AD_CERTIFICATE_REQUIRED asks for a client
  // certificate first, as demandClientCertificate) at once: the alert
  // follows the server's side of the handshake before the client's
  // Finished is read, and the connection is closed unread, so that the
  // client's first write meets a reset connection (EarlyAlert). Wins over
  // demandClientCertificate.
  void alertAtOnce(int description) { state_.alertAtOnce = description; }
  // Closes each connection kept after a reply once it has waited `idle`
  // for the next request, as nginx's keepalive_timeout does: close_notify,
  // then the socket. Zero (the default) keeps them open.
  void closeIdleConnectionsAfter(std::chrono::milliseconds idle) {
    state_.keepAliveTimeoutMilliseconds = static_cast<long>(idle.count());
  }
  // How many connections closeIdleConnectionsAfter has closed so far.
  int idleConnectionsClosed() const { return state_.idleConnectionsClosed; }

 private:
  ServerState state_;
  CertificatesFound certificatesFound_;
  CertificateFiles certificate_;
  std::unique_ptr<HttpsServer> https_;
};

}  // namespace testserver
