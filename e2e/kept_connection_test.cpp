// The connection kept from the capability call, end to end: a front-end
// closes it while the user types the password (as nginx does after its
// keepalive_timeout), or the server sends bytes on it that no request asked
// for. The programs' next call then goes out once, on a new connection,
// and never takes those bytes for its reply.
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using testserver::Misbehaviour;
using testserver::RecordedCall;

class KeptConnectionTest : public e2e::SeededServerTest {
 protected:
  void SetUp() override {
    e2e::SeededServerTest::SetUp();
    server().accounts().queueSession("after-idle");
    server().closeIdleConnectionsAfter(std::chrono::milliseconds(100));
  }

  // Waits until the server has closed the connection kept from the
  // capability call for being idle (within a bound that only guards
  // against a hang).
  bool waitForIdleClose() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server().idleConnectionsClosed() < 1) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The calls the server saw: the capability call and then `method`, each
  // once, the second on a new connection.
  void expectEachCallOnceOnANewConnection(const std::string& version, const std::string& method) {
    const std::vector<RecordedCall> calls = server().calls().calls();
    ASSERT_EQ(2u, calls.size()) << "each call reached the server once";
    EXPECT_EQ(version, calls[0].messageName);
    EXPECT_EQ(method, calls[1].messageName);
    EXPECT_NE(calls[0].connection, calls[1].connection);
  }
};

using e2e::ProgramRun;

class PromptAfterIdleCloseTest : public KeptConnectionTest,
                                 public testing::WithParamInterface<ProgramRun> {};

// Through a pipe: the password arrives after the server closed the idle
// connection.
TEST_P(PromptAfterIdleCloseTest, APasswordTypedAfterTheServerClosedTheIdleConnectionIsSent) {
  const ProgramRun& p = GetParam();
  const ProcessResult r =
      runTypingWhen(p, [this] { return server().idleConnectionsClosed() >= 1; });
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(e2e::filled(p.out, "{token}", e2e::makeToken("127.0.0.1", port(), "after-idle")),
            r.out);
  EXPECT_EQ(p.err, r.err);
  expectEachCallOnceOnANewConnection(p.version, p.method);
}

INSTANTIATE_TEST_SUITE_P(Programs, PromptAfterIdleCloseTest, testing::ValuesIn(e2e::promptedRuns()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

// On a terminal: the user types the password after the server closed the
// idle connection.
TEST_F(KeptConnectionTest, APasswordTypedOnATerminalAfterTheServerClosedTheConnectionIsSent) {
  e2e::TerminalProgram terminal(e2e::programPath("VTRXpasswd"), {"demo2"}, cliEnvironment());
  ASSERT_TRUE(terminal.waitForOutput("Password:")) << terminal.output();
  ASSERT_TRUE(waitForIdleClose()) << "the server did not close the idle connection";
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.writeLine("new secret");
  ASSERT_TRUE(terminal.waitForOutput("Retype Password:")) << terminal.output();
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.writeLine("new secret");

  const ProcessResult r = terminal.wait();
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("Password:\r\nRetype Password:\r\nset password for user 'demo2' successfully.\r\n",
            r.out);
  expectEachCallOnceOnANewConnection("cli:getVersion", "cli:setUserPassword");
  EXPECT_EQ(1, server().idleConnectionsClosed());
  EXPECT_EQ("new secret",
            server().calls().callsTo("cli:setUserPassword").at(0).argument("password"));
}

// A server that sends a complete success reply to delUser before the call
// is written: that reply is dropped with the connection, and the answer to
// the real call (here a failure) is what the program reports.
TEST_F(KeptConnectionTest, AReplySentBeforeItsRequestIsNotTakenAsTheReply) {
  server().misbehave("cli:getVersion", Misbehaviour::replyBeforeRequest("delUser"));
  server().misbehave("cli:delUser", Misbehaviour::error(5, "not now"));
  const ProcessResult r = run("VTRXdelUser", {"demo2"}, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("", r.out);
  EXPECT_EQ("delete user failed with error 'not now'!\n", r.err);
  expectEachCallOnceOnANewConnection("cli:getVersion", "cli:delUser");
  EXPECT_TRUE(server().database().storedUser("demo2").has_value());
}

}  // namespace
