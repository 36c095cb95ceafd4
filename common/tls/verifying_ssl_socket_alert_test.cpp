// VerifyingSSLSocket against a server that sends a fatal alert right after
// the handshake and closes the connection unread, over real TLS: the
// client's writes meet the reset connection before it reads anything, and
// the socket keeps the alert that waited, whichever it is.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <variant>

#include "common/tls/verifying_ssl_socket_factory.h"
#include "test_support/test_server_fixture.h"

namespace {

using apache::thrift::transport::TTransportException;

using VerifyingSSLSocketAlertTest = test_support::TestServerFixture;

// The alert's name as the refusal holds it.
std::string alertNameOf(const TlsRefusal& refusal) {
  if (const auto* required = std::get_if<TlsRefusal::CertificateRequired>(&refusal.kind)) {
    return "certificate required: " + required->alertName;
  }
  if (const auto* alert = std::get_if<TlsRefusal::Alert>(&refusal.kind)) {
    return alert->name;
  }
  return "another refusal";
}

TEST_F(VerifyingSSLSocketAlertTest, KeepsTheAlertThatCameBeforeAFailedWrite) {
  // As in the programs: a write on a reset connection must not end the
  // test.
  std::signal(SIGPIPE, SIG_IGN);
  const struct {
    int alert;
    std::string named;
  } cases[] = {
      {TLS13_AD_CERTIFICATE_REQUIRED, "certificate required: certificate required"},
      {SSL_AD_INTERNAL_ERROR, "internal error"},
      {SSL_AD_HANDSHAKE_FAILURE, "handshake failure"},
  };
  VerifyingSSLSocketFactory<VerifyingSSLSocket> factory(apache::thrift::transport::SSLTLS);
  factory.setPeerVerification(trustingItsCa());
  const std::string request(16 * 1024, 'x');
  for (const auto& c : cases) {
    server().alertAtOnce(c.alert);
    const auto socket =
        std::dynamic_pointer_cast<VerifyingSSLSocket>(factory.createSocket("127.0.0.1", port()));
    socket->open();
    // The handshake completes; one of the writes after it fails on the
    // reset connection (the first ones can still leave, into the buffers of
    // a server that has not yet closed), and none reads.
    bool failed = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!failed && std::chrono::steady_clock::now() < giveUp) {
      try {
        socket->write(reinterpret_cast<const uint8_t*>(request.data()),
                      static_cast<uint32_t>(request.size()));
      } catch (const TTransportException&) {
        failed = true;
      }
    }
    ASSERT_TRUE(failed) << c.named;
    EXPECT_TRUE(socket->handshakeCompleted()) << c.named;
    ASSERT_TRUE(socket->refusal()) << c.named;
    EXPECT_EQ(c.named, alertNameOf(*socket->refusal()));
    socket->close();
  }
}

}  // namespace
