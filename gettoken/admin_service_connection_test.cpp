#include "gettoken/admin_service_connection.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_support/connection_time_limits_test.h"
#include "test_support/test_server_fixture.h"

namespace {

// Never connected: no call is made, nothing is written, nothing is filled.
TEST(AdminServiceConnection, UnconnectedObjectSendsNothingAndSaysNothing) {
  AdminServiceConnection connection;
  std::string session = "unchanged";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(connection.isCliSupported());
  EXPECT_FALSE(connection.logon("admin", "CORP", "secret", session));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(session, "unchanged");
  EXPECT_EQ(CallFailure::Kind::kNone, connection.lastFailure().kind);
}

// Trust anchors that cannot be loaded fail connect itself, with the reason
// kept for the verification message instead of an exception to the caller.
TEST(AdminServiceConnection, UnreadableCaFileIsAVerificationFailure) {
  AdminServiceConnection connection;
  PeerVerification verification;
  verification.caFile = "/nonexistent/ca.pem";
  EXPECT_FALSE(connection.connect("127.0.0.1", 443, verification));
  EXPECT_EQ(CallFailure::Kind::kTlsRefused, connection.lastFailure().kind);
  EXPECT_EQ(TlsRefusal::Kind::kTrustedCertificates, connection.lastFailure().tls.kind);
  EXPECT_EQ(
      "cannot load trusted certificates from '/nonexistent/ca.pem': No such file or directory",
      connection.lastFailure().tls.reason);
  EXPECT_FALSE(connection.isCliSupported());
}

TEST(KVXVantorixSSLSocketFactory, HandsOutItsOwnSocketClass) {
  using apache::thrift::transport::KVXVantorixSSLSocket;
  using apache::thrift::transport::KVXVantorixSSLSocketFactory;
  KVXVantorixSSLSocketFactory factory(apache::thrift::transport::SSLTLS);
  auto client = factory.createSocket("127.0.0.1", 443);
  EXPECT_NE(std::dynamic_pointer_cast<KVXVantorixSSLSocket>(client), nullptr);
  EXPECT_FALSE(client->server());
}

using AdminConnectionToAddressOnlyCertificate = test_support::AddressOnlyCertificateTest;

// The address in the certificate vouches for the server only when it is
// dialled by that address, not by a name (localhost) that leads there too;
// the administrator's credentials never reach a server refused so.
TEST_F(AdminConnectionToAddressOnlyCertificate, VouchesForTheAddressNotForANameThatResolvesToIt) {
  const PeerVerification verification{true, caFile()};
  AdminServiceConnection byName;
  ASSERT_TRUE(byName.connect("localhost", port(), verification));
  EXPECT_FALSE(byName.isCliSupported());
  EXPECT_EQ(TlsRefusal::Kind::kCertificateName, byName.lastFailure().tls.kind);
  EXPECT_EQ("localhost", byName.lastFailure().tls.reason);
  EXPECT_FALSE(byName.lastFailure().requestSent);
  EXPECT_TRUE(server().calls().calls().empty()) << "a request went out to an unverified server";

  AdminServiceConnection byAddress;
  ASSERT_TRUE(byAddress.connect("127.0.0.1", port(), verification));
  EXPECT_TRUE(byAddress.isCliSupported());
  EXPECT_EQ(CallFailure::Kind::kNone, byAddress.lastFailure().kind);
}

using AdminConnectionTimeLimits = test_support::ConnectionTimeLimitsTest;

TEST_F(AdminConnectionTimeLimits, TellsAServerThatDoesNotAnswerFromOneThatRefuses) {
  expectUnansweredToldFromRefused(
      "vx:getVersion", [&] { return std::make_unique<AdminServiceConnection>(); },
      [](AdminServiceConnection& connection) { return connection.isCliSupported(); });
}

}  // namespace
