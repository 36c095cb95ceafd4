#include "cli/cli_service_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "test_support/connection_time_limits_test.h"
#include "test_support/loopback_port.h"
#include "test_support/test_server_fixture.h"

namespace {

// A connection that was never connected makes no call: every wrapper and the
// capability check return false and leave their outputs as they were.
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

  EXPECT_FALSE(connection.supportsLinuxUserManagement());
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
  EXPECT_EQ(CallFailure::Kind::kNone, connection.lastFailure().kind);
}

TEST(CLIServiceConnection, RefusedConnectionIsFalseAndDestroysQuietly) {
  const test_support::LoopbackPort closed;
  CLIServiceConnection connection("session");
  EXPECT_FALSE(connection.connect("127.0.0.1", closed.port()));
  EXPECT_EQ(CallFailure::Kind::kNotConnected, connection.lastFailure().kind);
  EXPECT_FALSE(connection.supportsLinuxUserManagement());
}

TEST(CLIServiceConnection, UnresolvableServerIsFalse) {
  CLIServiceConnection connection("session");
  EXPECT_FALSE(connection.connect("no-such-host.invalid", 443));
}

TEST(CLIServiceConnection, UnreadableCaFileIsAVerificationFailure) {
  CLIServiceConnection connection("session");
  PeerVerification verification;
  verification.caFile = "/nonexistent/ca.pem";
  const test_support::LoopbackPort closed;
  EXPECT_FALSE(connection.connect("127.0.0.1", closed.port(), verification));
  EXPECT_EQ(CallFailure::Kind::kTlsRefused, connection.lastFailure().kind);
  EXPECT_EQ(TlsRefusal::Kind::kTrustedCertificates, connection.lastFailure().tls.kind);
  EXPECT_EQ(
      "cannot load trusted certificates from '/nonexistent/ca.pem': No such file or directory",
      connection.lastFailure().tls.reason);
}

TEST(VTRXCLISSLSocketFactory, HandsOutItsOwnSocketClass) {
  using apache::thrift::transport::VTRXCLISSLSocket;
  using apache::thrift::transport::VTRXCLISSLSocketFactory;
  VTRXCLISSLSocketFactory factory(apache::thrift::transport::SSLTLS);
  auto client = factory.createSocket("127.0.0.1", 443);
  EXPECT_NE(std::dynamic_pointer_cast<VTRXCLISSLSocket>(client), nullptr);
  EXPECT_FALSE(client->server());
}

using CLIConnectionToAddressOnlyCertificate = test_support::AddressOnlyCertificateTest;

// The address in the certificate vouches for the server only when it is
// dialled by that address, not by a name (localhost) that leads there too;
// the session string never reaches a server refused so.
TEST_F(CLIConnectionToAddressOnlyCertificate, VouchesForTheAddressNotForANameThatResolvesToIt) {
  const PeerVerification verification{true, caFile()};
  CLIServiceConnection byName{std::string(session())};
  ASSERT_TRUE(byName.connect("localhost", port(), verification));
  EXPECT_FALSE(byName.supportsLinuxUserManagement());
  EXPECT_EQ(TlsRefusal::Kind::kCertificateName, byName.lastFailure().tls.kind);
  EXPECT_EQ("localhost", byName.lastFailure().tls.reason);
  EXPECT_FALSE(byName.lastFailure().requestSent);
  EXPECT_TRUE(server().calls().calls().empty()) << "a request went out to an unverified server";

  CLIServiceConnection byAddress{std::string(session())};
  ASSERT_TRUE(byAddress.connect("127.0.0.1", port(), verification));
  EXPECT_TRUE(byAddress.supportsLinuxUserManagement());
  EXPECT_EQ(CallFailure::Kind::kNone, byAddress.lastFailure().kind);
}

using CLIConnectionTimeLimits = test_support::ConnectionTimeLimitsTest;

TEST_F(CLIConnectionTimeLimits, TellsAServerThatDoesNotAnswerFromOneThatRefuses) {
  expectUnansweredToldFromRefused(
      "cli:getVersion",
      [&] { return std::make_unique<CLIServiceConnection>(std::string(session())); },
      [](CLIServiceConnection& connection) { return connection.supportsLinuxUserManagement(); });
}

// How far a failed call's request got decides whether its change may have
// been made: a new connection (the kept one was closed while idle) that is
// never answered sent nothing; a request that was read and then not
// answered, or answered by a dropped connection, may have made its change;
// a new connection refused by an alert after its handshake (the server
// wants a client certificate) got the request written first, so it may
// have too, as far as the client can tell; a refused session is the
// server's answer.
TEST_F(CLIConnectionTimeLimits, SaysWhetherAFailedCallsRequestMayHaveReachedTheServer) {
  using Kind = CallFailure::Kind;
  using testserver::Misbehaviour;
  const std::chrono::milliseconds second(1000);
  const TimeLimits shortLimits{second, second, second, 1024, second};
  server().database().seedDemo();
  enum class NewConnection { kNone, kUnanswered, kWantsClientCertificate };
  const struct {
    const char* label;
    NewConnection newConnection;
    std::optional<Misbehaviour> onDelUser;
    Kind kind;
    TlsRefusal::Kind tls;
    bool requestSent;
    std::size_t delUserCalls;
  } cases[] = {
      {"new connection unanswered", NewConnection::kUnanswered, std::nullopt, Kind::kTlsRefused,
       TlsRefusal::Kind::kHandshakeTimedOut, false, 0},
      {"new connection wants a client certificate", NewConnection::kWantsClientCertificate,
       std::nullopt, Kind::kTlsRefused, TlsRefusal::Kind::kCertificateRequired, true, 0},
      {"read, never answered", NewConnection::kNone, Misbehaviour::silent(), Kind::kTimedOut,
       TlsRefusal::Kind::kNone, true, 1},
      {"read, connection dropped", NewConnection::kNone, Misbehaviour::dropConnection(),
       Kind::kConnectionLost, TlsRefusal::Kind::kNone, true, 1},
      {"session refused", NewConnection::kNone, Misbehaviour::unauthorized(), Kind::kUnauthorized,
       TlsRefusal::Kind::kNone, true, 1},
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
    ASSERT_TRUE(connection.connect("127.0.0.1", port(), {true, caFile()}, shortLimits));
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
    EXPECT_EQ(c.kind, failure.kind) << c.label;
    EXPECT_EQ(c.tls, failure.tls.kind) << c.label;
    EXPECT_EQ(c.requestSent, failure.requestSent) << c.label;
    EXPECT_EQ("127.0.0.1", failure.server) << c.label;
    EXPECT_EQ(port(), failure.port) << c.label;
    EXPECT_EQ(delUserCallsBefore + c.delUserCalls, server().calls().callsTo("cli:delUser").size())
        << c.label;
  }
}

TEST(CLIServiceConnection, NamesWhyItCouldNotConnect) {
  const test_support::LoopbackPort closed;
  CLIServiceConnection refused("session");
  EXPECT_FALSE(refused.connect("127.0.0.1", closed.port()));
  EXPECT_EQ(CallFailure::Kind::kNotConnected, refused.lastFailure().kind);
  EXPECT_EQ(CallFailure::NotConnected::kRefused, refused.lastFailure().notConnected);

  CLIServiceConnection unresolved("session");
  EXPECT_FALSE(unresolved.connect("no-such-host.invalid", 443));
  EXPECT_EQ(CallFailure::NotConnected::kNameNotResolved, unresolved.lastFailure().notConnected);
}

}  // namespace
