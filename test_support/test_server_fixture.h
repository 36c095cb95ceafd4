// A test fixture with a fresh test server on 127.0.0.1 (free port, new
// certificate in a temporary folder) for each test, and a session it
// accepts. Unit tests connect to it directly; the end-to-end fixture
// (e2e/program_fixture.h) adds running the programs against it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/tls/peer_verification.h"
#include "test_support/loopback_port.h"
#include "testserver/test_server.h"

namespace test_support {

// The session token: base64 of "server:port:session".
std::string makeToken(const std::string& server, unsigned port, const std::string& session);

class TestServerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Names in the server certificate; a fixture may override this, e.g. to
  // give the server a certificate for another host.
  virtual testserver::CertificateNames certificateNames() const { return {}; }

  testserver::TestServer& server() { return *server_; }
  const std::string& temporaryFolder() const { return folder_; }
  // The CA certificate that makes a client trust the server.
  const std::string& caFile() const { return caFile_; }
  // A verification that trusts caFile(), loaded as a program loads it
  // before it connects.
  PeerVerification trustingItsCa() const;
  uint16_t port() const { return port_; }
  // A session the server accepts (made once per test).
  const std::string& session() const { return session_; }
  // The token for 127.0.0.1, the server's port and session().
  std::string token() const { return makeToken("127.0.0.1", port(), session_); }

  // Ends the server, as one that went away: its connections are closed, and
  // its port is held (see LoopbackPort) so that a new connection to it is
  // refused. server() is gone from here on; port() and the rest stay.
  void stopServer();

 private:
  std::string folder_;
  std::unique_ptr<testserver::TestServer> server_;
  std::string session_;
  uint16_t port_ = 0;
  std::string caFile_;
  std::unique_ptr<LoopbackPort> heldPort_;
};

// A server whose certificate names its address, 127.0.0.1, and no name of
// this machine.
class AddressOnlyCertificateTest : public TestServerFixture {
 protected:
  testserver::CertificateNames certificateNames() const override {
    testserver::CertificateNames names;
    names.dnsNames = {"other.example"};
    names.ipAddresses = {"127.0.0.1"};
    return names;
  }
};

}  // namespace test_support
