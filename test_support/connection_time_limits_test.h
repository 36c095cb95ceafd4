// A fixture for the time-limit test that both service connections share: a
// server that does not answer is told apart from one that refuses. The
// handshake that never ends and the capability call that is never answered
// both run out of time (here the short limits of a test; the programs wait
// 30 s), a refusal or a dropped connection does not.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "common/thrift_http/time_limits.h"
#include "test_support/test_server_fixture.h"
#include "testserver/misbehaviour.h"

namespace test_support {

class ConnectionTimeLimitsTest : public TestServerFixture {
 protected:
  // For each way a server can fail to answer, or refuse, the capability
  // call named getVersion (e.g. "cli:getVersion"): connects a connection
  // from makeConnection() with one-second limits, expects isSupported on it
  // to fail, and checks what the connection says of the handshake and of
  // the time-out.
  template <typename MakeConnection, typename IsSupported>
  void expectUnansweredToldFromRefused(const std::string& getVersion, MakeConnection makeConnection,
                                       IsSupported isSupported) {
    using testserver::Misbehaviour;
    const std::chrono::milliseconds second(1000);
    const TimeLimits shortLimits{second, second, second, 1024, second};
    using Kind = CallFailure::Kind;
    const struct {
      const char* label;
      bool mute;
      Misbehaviour misbehaviour;
      TlsRefusal::Kind tls;
      Kind kind;
    } cases[] = {
        {"never speaks TLS", true, Misbehaviour::silent(), TlsRefusal::Kind::kHandshakeTimedOut,
         Kind::kTlsRefused},
        {"silent after the handshake", false, Misbehaviour::silent(), TlsRefusal::Kind::kNone,
         Kind::kTimedOut},
        {"HTTP 500", false, Misbehaviour::http500(), TlsRefusal::Kind::kNone, Kind::kHttpStatus},
        {"drops the connection", false, Misbehaviour::dropConnection(), TlsRefusal::Kind::kNone,
         Kind::kConnectionLost},
    };
    for (const auto& c : cases) {
      server().behave();
      server().mute(c.mute);
      server().misbehave(getVersion, c.misbehaviour);
      const auto connection = makeConnection();
      ASSERT_TRUE(connection->connect("127.0.0.1", port(), {true, caFile()}, shortLimits));
      EXPECT_FALSE(isSupported(*connection)) << c.label;
      EXPECT_EQ(c.kind, connection->lastFailure().kind) << c.label;
      EXPECT_EQ(c.tls, connection->lastFailure().tls.kind) << c.label;
    }
  }
};

}  // namespace test_support
