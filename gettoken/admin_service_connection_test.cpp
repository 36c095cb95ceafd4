#include "gettoken/admin_service_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_support/service_connection_test.h"

namespace {

// The admin connection as the tests both service connections share take it
// (see test_support/service_connection_test.h). It carries no session.
struct AdminConnection {
  using Connection = AdminServiceConnection;
  using SocketFactory = apache::thrift::transport::KVXVantorixSSLSocketFactory;
  using Socket = apache::thrift::transport::KVXVantorixSSLSocket;
  static constexpr const char* kVersion = "vx:getVersion";
  static std::unique_ptr<Connection> make(const std::string&) {
    return std::make_unique<Connection>();
  }
  static bool isSupported(Connection& connection) { return connection.isCliSupported(); }
};

}  // namespace

namespace test_support {
INSTANTIATE_TYPED_TEST_SUITE_P(Admin, ServiceConnectionTest, AdminConnection);
INSTANTIATE_TYPED_TEST_SUITE_P(Admin, ServiceConnectionToAddressOnlyCertificate, AdminConnection);
INSTANTIATE_TYPED_TEST_SUITE_P(Admin, ServiceConnectionTimeLimits, AdminConnection);
}  // namespace test_support

namespace {

// Never connected: no call is made, nothing is written, nothing is filled
// (the capability check, in the shared tests).
TEST(AdminServiceConnection, UnconnectedObjectSendsNothingAndSaysNothing) {
  AdminServiceConnection connection;
  std::string session = "unchanged";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(connection.logon("admin", "CORP", "secret", session));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(session, "unchanged");
  EXPECT_TRUE(connection.lastFailure().is<CallFailure::None>());
}

}  // namespace
