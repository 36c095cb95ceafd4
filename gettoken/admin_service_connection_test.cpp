#include "gettoken/admin_service_connection.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(connection.peerVerificationFailure(), "");
}

// Trust anchors that cannot be loaded fail connect itself, with the reason
// kept for the verification message instead of an exception to the caller.
TEST(AdminServiceConnection, UnreadableCaFileIsAVerificationFailure) {
  AdminServiceConnection connection;
  PeerVerification verification;
  verification.caFile = "/nonexistent/ca.pem";
  EXPECT_FALSE(connection.connect("127.0.0.1", 443, verification));
  EXPECT_EQ(connection.peerVerificationFailure(),
            "cannot load trusted certificates from '/nonexistent/ca.pem'");
  EXPECT_FALSE(connection.isCliSupported());
}

TEST(KVXVantorixSSLSocketFactory, SocketsTakeTheFactorysServerFlag) {
  using apache::thrift::transport::KVXVantorixSSLSocket;
  using apache::thrift::transport::KVXVantorixSSLSocketFactory;
  KVXVantorixSSLSocketFactory factory(apache::thrift::transport::SSLTLS);
  auto client = factory.createSocket("127.0.0.1", 443);
  EXPECT_NE(std::dynamic_pointer_cast<KVXVantorixSSLSocket>(client), nullptr);
  EXPECT_FALSE(client->server());
  factory.server(true);
  EXPECT_TRUE(factory.createSocket()->server());
}

}  // namespace
