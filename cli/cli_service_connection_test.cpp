#include "cli/cli_service_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "test_support/failure_kinds.h"
#include "test_support/service_connection_test.h"
#include "test_support/test_server_fixture.h"

namespace {

// The CLI connection as the tests both service connections share take it
// (see test_support/service_connection_test.h).
struct CliConnection {
  using Connection = CLIServiceConnection;
  using SocketFactory = apache::thrift::transport::VTRXCLISSLSocketFactory;
  using Socket = apache::thrift::transport::VTRXCLISSLSocket;
  static constexpr const char* kVersion = "cli:getVersion";
  static std::unique_ptr<Connection> make(const std::string& session) {
    return std::make_unique<Connection>(std::string(session));
  }
  static bool isSupported(Connection& connection) {
    return connection.supportsLinuxUserManagement();
  }
};

}  // namespace

namespace test_support {
INSTANTIATE_TYPED_TEST_SUITE_P(Cli, ServiceConnectionTest, CliConnection);
INSTANTIATE_TYPED_TEST_SUITE_P(Cli, ServiceConnectionToAddressOnlyCertificate, CliConnection);
INSTANTIATE_TYPED_TEST_SUITE_P(Cli, ServiceConnectionTimeLimits, CliConnection);
}  // namespace test_support

namespace {

// A connection that was never connected makes no call: every wrapper
// returns false and leaves its outputs as they were (the capability check,
// in the shared tests).
TEST(CLIServiceConnection, UnconnectedObjectSendsNothing) {
  CLIServiceConnection connection("session");
  int32_t errorNumber = 7;
  std::string message = "unchanged";
  auto user = std::make_shared<kelvora::user::VXUser>();
  auto group = std::make_shared<kelvora::user::VXGroup>();
  std::vector<std::string> added = {"kept"};
  kelvora::user::VXUserPtrList users(1);
  kelvora::user::VXGroupPtrList groups(1);
  const auto oldUser = user;
  const auto oldGroup = group;

  EXPECT_FALSE(connection.addUser(errorNumber, message, user, {"g"}, added));
  EXPECT_FALSE(connection.delUser(errorNumber, message, "u"));
  EXPECT_FALSE(connection.addGroup(errorNumber, message, group));
  EXPECT_FALSE(connection.delGroup(errorNumber, message, "g"));
  EXPECT_FALSE(connection.addUserToGroup(errorNumber, message, "u", "g"));
  EXPECT_FALSE(connection.removeUserFromGroup(errorNumber, message, "u", "g"));
  EXPECT_FALSE(connection.enableUser(errorNumber, message, "u", true));
  EXPECT_FALSE(connection.setUserPassword(errorNumber, message, "u", "p"));
  EXPECT_FALSE(connection.getUser(errorNumber, message, user, "u"));
  EXPECT_FALSE(connection.getUsers(errorNumber, message, users));
  EXPECT_FALSE(connection.getGroup(errorNumber, message, group, "g"));
  EXPECT_FALSE(connection.getGroups(errorNumber, message, groups));

  EXPECT_EQ(7, errorNumber);
  EXPECT_EQ("unchanged", message);
  EXPECT_EQ(std::vector<std::string>{"kept"}, added);
  EXPECT_EQ(oldUser, user);
  EXPECT_EQ(oldGroup, group);
  EXPECT_EQ(1u, users.size());
  EXPECT_EQ(1u, groups.size());
  EXPECT_TRUE(connection.lastFailure().is<CallFailure::None>());
}

using CLIConnectionTimeLimits = test_support::TestServerFixture;

// How far a failed call's request got decides whether its change may have
// been made: a new connection (the kept one was closed while idle) that is
// never answered sent nothing; a request that was read and then not
// answered, or answered by a dropped connection, may have made its change;
// a new connection refused by an alert after its handshake (the server
// wants a client certificate) got the request written first, so it may
// have too, as far as the client can tell; a refused session is the
// server's answer.
TEST_F(CLIConnectionTimeLimits, SaysWhetherAFailedCallsRequestMayHaveReachedTheServer) {
  using F = CallFailure;
  using testserver::Misbehaviour;
  const std::chrono::milliseconds second(1000);
  const TimeLimits shortLimits{second, second, second, 1024, second};
  server().database().seedDemo();
  enum class NewConnection { kNone, kUnanswered, kWantsClientCertificate };
  const struct {
    const char* label;
    NewConnection newConnection;
    std::optional<Misbehaviour> onDelUser;
    F::Kind kind;  // of this kind
    bool requestSent;
    std::size_t delUserCalls;
  } cases[] = {
      {"new connection unanswered", NewConnection::kUnanswered, std::nullopt,
       TlsRefusal{TlsRefusal::HandshakeTimedOut{}}, false, 0},
      {"new connection wants a client certificate", NewConnection::kWantsClientCertificate,
       std::nullopt, TlsRefusal{TlsRefusal::CertificateRequired{}}, true, 0},
      {"read, never answered", NewConnection::kNone, Misbehaviour::silent(), F::TimedOut{}, true,
       1},
      {"read, connection dropped", NewConnection::kNone, Misbehaviour::dropConnection(),
       F::ConnectionLost{}, true, 1},
      {"session refused", NewConnection::kNone, Misbehaviour::unauthorized(), F::Unauthorized{},
       true, 1},
  };
  for (const auto& c : cases) {
    server().behave();
    server().mute(false);
    server().demandClientCertificate(false);
    server().closeIdleConnectionsAfter(c.newConnection != NewConnection::kNone
                                           ? std::chrono::milliseconds(50)
                                           : std::chrono::milliseconds(0));
    if (c.onDelUser) {
      server().misbehave("cli:delUser", *c.onDelUser);
    }
    const int closedBefore = server().idleConnectionsClosed();
    const std::size_t delUserCallsBefore = server().calls().callsTo("cli:delUser").size();
    CLIServiceConnection connection{std::string(session())};
    ASSERT_TRUE(connection.connect("127.0.0.1", port(), trustingItsCa(), shortLimits));
    ASSERT_TRUE(connection.supportsLinuxUserManagement()) << c.label;
    if (c.newConnection != NewConnection::kNone) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (server().idleConnectionsClosed() == closedBefore &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      server().mute(c.newConnection == NewConnection::kUnanswered);
      server().demandClientCertificate(c.newConnection == NewConnection::kWantsClientCertificate);
    }
    int32_t errorNumber = 0;
    std::string message;
    EXPECT_FALSE(connection.delUser(errorNumber, message, "demo2")) << c.label;
    const CallFailure& failure = connection.lastFailure();
    EXPECT_TRUE(test_support::sameKind(c.kind, failure.kind)) << c.label;
    EXPECT_EQ(c.requestSent, failure.requestSent) << c.label;
    EXPECT_EQ("127.0.0.1", failure.server) << c.label;
    EXPECT_EQ(port(), failure.port) << c.label;
    EXPECT_EQ(delUserCallsBefore + c.delUserCalls, server().calls().callsTo("cli:delUser").size())
        << c.label;
  }
}

}  // namespace
