// The tests that both service connections pass alike, the CLI programs'
// and the token tool's, as typed test suites. Each connection's test file
// instantiates them with a description of its connection:
//
//   struct CliConnection {
//     using Connection = CLIServiceConnection;
//     using SocketFactory = apache::thrift::transport::VTRXCLISSLSocketFactory;
//     using Socket = apache::thrift::transport::VTRXCLISSLSocket;
//     static constexpr const char* kVersion = "cli:getVersion";  // its capability call
//     static std::unique_ptr<Connection> make(const std::string& session);
//     static bool isSupported(Connection& connection);  // makes the capability call
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Cli, ServiceConnectionTest, CliConnection);
//   (and so for ServiceConnectionToAddressOnlyCertificate and
//   ServiceConnectionTimeLimits)
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <thrift/transport/TSSLSocket.h>

#include "common/thrift_http/call_failure.h"
#include "common/thrift_http/time_limits.h"
#include "common/tls/peer_verification.h"
#include "test_support/failure_kinds.h"
#include "test_support/loopback_port.h"
#include "test_support/test_server_fixture.h"
#include "testserver/misbehaviour.h"

namespace test_support {

template <typename Service>
class ServiceConnectionTest : public ::testing::Test {};

TYPED_TEST_SUITE_P(ServiceConnectionTest);

// Never connected: no call is made, and there is no failure to tell.
TYPED_TEST_P(ServiceConnectionTest, UnconnectedObjectSendsNothing) {
  const auto connection = TypeParam::make("session");
  EXPECT_FALSE(TypeParam::isSupported(*connection));
  EXPECT_TRUE(std::holds_alternative<CallFailure::None>(connection->lastFailure().kind));
}

TYPED_TEST_P(ServiceConnectionTest, RefusedConnectionIsFalseAndDestroysQuietly) {
  const LoopbackPort closed;
  const auto connection = TypeParam::make("session");
  EXPECT_FALSE(connection->connect("127.0.0.1", closed.port()));
  EXPECT_TRUE(std::holds_alternative<CallFailure::NotConnected>(connection->lastFailure().kind));
  EXPECT_FALSE(TypeParam::isSupported(*connection));
}

TYPED_TEST_P(ServiceConnectionTest, UnresolvableServerIsFalse) {
  const auto connection = TypeParam::make("session");
  EXPECT_FALSE(connection->connect("no-such-host.invalid", 443));
}

TYPED_TEST_P(ServiceConnectionTest, NamesWhyItCouldNotConnect) {
  const LoopbackPort closed;
  const auto refused = TypeParam::make("session");
  EXPECT_FALSE(refused->connect("127.0.0.1", closed.port()));
  using Cause = CallFailure::NotConnected::Cause;
  EXPECT_EQ(Cause::kRefused,
            std::get<CallFailure::NotConnected>(refused->lastFailure().kind).cause);

  const auto unresolved = TypeParam::make("session");
  EXPECT_FALSE(unresolved->connect("no-such-host.invalid", 443));
  EXPECT_EQ(Cause::kNameNotResolved,
            std::get<CallFailure::NotConnected>(unresolved->lastFailure().kind).cause);
}

TYPED_TEST_P(ServiceConnectionTest, ASocketFactoryHandsOutItsOwnSocketClass) {
  typename TypeParam::SocketFactory factory(apache::thrift::transport::SSLTLS);
  auto client = factory.createSocket("127.0.0.1", 443);
  EXPECT_NE(std::dynamic_pointer_cast<typename TypeParam::Socket>(client), nullptr);
  EXPECT_FALSE(client->server());
}

REGISTER_TYPED_TEST_SUITE_P(ServiceConnectionTest, UnconnectedObjectSendsNothing,
                            RefusedConnectionIsFalseAndDestroysQuietly, UnresolvableServerIsFalse,
                            NamesWhyItCouldNotConnect, ASocketFactoryHandsOutItsOwnSocketClass);

template <typename Service>
class ServiceConnectionToAddressOnlyCertificate : public AddressOnlyCertificateTest {};

TYPED_TEST_SUITE_P(ServiceConnectionToAddressOnlyCertificate);

// The address in the certificate vouches for the server only when it is
// dialled by that address, not by a name (localhost) that leads there too;
// nothing of the call (a session, an administrator's credentials) reaches
// a server refused so.
TYPED_TEST_P(ServiceConnectionToAddressOnlyCertificate,
             VouchesForTheAddressNotForANameThatResolvesToIt) {
  const PeerVerification verification = this->trustingItsCa();
  const auto byName = TypeParam::make(this->session());
  ASSERT_TRUE(byName->connect("localhost", this->port(), verification));
  EXPECT_FALSE(TypeParam::isSupported(*byName));
  EXPECT_EQ("localhost", std::get<TlsRefusal::CertificateName>(
                             std::get<TlsRefusal>(byName->lastFailure().kind).kind)
                             .host);
  EXPECT_FALSE(byName->lastFailure().requestSent);
  EXPECT_TRUE(this->server().calls().calls().empty())
      << "a request went out to an unverified server";

  const auto byAddress = TypeParam::make(this->session());
  ASSERT_TRUE(byAddress->connect("127.0.0.1", this->port(), verification));
  EXPECT_TRUE(TypeParam::isSupported(*byAddress));
  EXPECT_TRUE(std::holds_alternative<CallFailure::None>(byAddress->lastFailure().kind));
}

REGISTER_TYPED_TEST_SUITE_P(ServiceConnectionToAddressOnlyCertificate,
                            VouchesForTheAddressNotForANameThatResolvesToIt);

template <typename Service>
class ServiceConnectionTimeLimits : public TestServerFixture {};

TYPED_TEST_SUITE_P(ServiceConnectionTimeLimits);

// A server that does not answer is told apart from one that refuses: the
// handshake that never ends and the capability call that is never answered
// both run out of time (here one-second limits; the programs wait 30 s), a
// refusal or a dropped connection does not.
TYPED_TEST_P(ServiceConnectionTimeLimits, TellsAServerThatDoesNotAnswerFromOneThatRefuses) {
  using testserver::Misbehaviour;
  const std::chrono::milliseconds second(1000);
  const TimeLimits shortLimits{second, second, second, 1024, second};
  const struct {
    const char* label;
    bool mute;
    Misbehaviour misbehaviour;
    CallFailure::Kind kind;  // of this kind
  } cases[] = {
      {"never speaks TLS", true, Misbehaviour::silent(),
       TlsRefusal{TlsRefusal::HandshakeTimedOut{}}},
      {"silent after the handshake", false, Misbehaviour::silent(), CallFailure::TimedOut{}},
      {"HTTP 500", false, Misbehaviour::http500(), CallFailure::HttpStatus{}},
      {"drops the connection", false, Misbehaviour::dropConnection(),
       CallFailure::ConnectionLost{}},
  };
  for (const auto& c : cases) {
    this->server().behave();
    this->server().mute(c.mute);
    this->server().misbehave(TypeParam::kVersion, c.misbehaviour);
    const auto connection = TypeParam::make(this->session());
    ASSERT_TRUE(connection->connect("127.0.0.1", this->port(), this->trustingItsCa(), shortLimits));
    EXPECT_FALSE(TypeParam::isSupported(*connection)) << c.label;
    EXPECT_TRUE(sameKind(c.kind, connection->lastFailure().kind)) << c.label;
  }
}

REGISTER_TYPED_TEST_SUITE_P(ServiceConnectionTimeLimits,
                            TellsAServerThatDoesNotAnswerFromOneThatRefuses);

}  // namespace test_support
