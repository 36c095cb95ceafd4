// Why a program failed, end to end, where the cause lies before any reply:
// a server that cannot be reached (a refused port, a name that does not
// resolve) is named with the reason in all nine programs, and a server that
// goes away while the password is typed leaves the programs that prompt
// saying that their new connection was refused and that nothing was sent.
// (The causes of failed calls, with what became of the change, are in
// user_commands_test, userlist_test and hostile_server_test; a new
// connection that is not answered, in the connections' own tests with short
// time limits.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::Environment;
using e2e::ProcessResult;

class FailureCausesTest : public e2e::SeededServerTest {
 protected:
  // Runs each of the nine programs against host:port: the token tool
  // dialling it, the CLI programs with a token for it. Returns their
  // results by program name.
  std::vector<std::pair<std::string, ProcessResult>> runAllAgainst(const std::string& host,
                                                                   uint16_t port) {
    std::vector<std::pair<std::string, ProcessResult>> results;
    for (const e2e::ProgramRun& program : e2e::onePerProgram()) {
      results.emplace_back(program.program, runAgainst(program, host, port));
    }
    return results;
  }
};

TEST_F(FailureCausesTest, AServerThatCannotBeReachedIsNamedWithTheReason) {
  const e2e::LoopbackPort closed;
  const struct {
    std::string host;
    uint16_t port;
    std::string err;
  } cases[] = {
      {"127.0.0.1", closed.port(),
       "connection to server '127.0.0.1:" + std::to_string(closed.port()) +
           "' failed! (connection refused)\n"},
      {"no-such-host.invalid", 8443,
       "connection to server 'no-such-host.invalid:8443' failed! (the name did not resolve)\n"},
  };
  for (const auto& c : cases) {
    const auto results = runAllAgainst(c.host, c.port);
    EXPECT_EQ(9u, results.size()) << "the token tool and the eight CLI programs";
    for (const auto& [program, r] : results) {
      EXPECT_TRUE(r.exitedWith(1)) << program << " " << c.host << ": " << r.describe();
      EXPECT_EQ(c.err, r.err) << program;
      EXPECT_EQ("", r.out) << program;
    }
  }
}

// A program that prompts after its capability call.
class ServerGoneDuringThePromptTest : public FailureCausesTest,
                                      public testing::WithParamInterface<e2e::ProgramRun> {};

// The server goes away after the capability call, while the password is
// typed: the program's call finds the kept connection closed and its new
// one refused. Nothing was sent, and the program says so: the change was
// not made, and trying again is safe. (The token tool's log-on changes
// nothing: it says why alone.)
TEST_P(ServerGoneDuringThePromptTest, TheRefusedNewConnectionIsNamedAndNothingWasSent) {
  const e2e::ProgramRun& p = GetParam();
  std::size_t callsSeen = 0;
  const ProcessResult r = runTypingWhen(p, [&] {
    callsSeen = server().calls().calls().size();
    if (callsSeen == 0) {
      return false;
    }
    stopServer();
    return true;
  });
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(1u, callsSeen) << "the capability call alone";
  const std::string refused = "connection to server '127.0.0.1:" + std::to_string(port()) +
                              "' failed! (connection refused)";
  EXPECT_EQ(p.outFailed, r.out);
  EXPECT_EQ(e2e::filled(p.failedUnsent, "{why}", refused), r.err);
}

INSTANTIATE_TEST_SUITE_P(Programs, ServerGoneDuringThePromptTest,
                         testing::ValuesIn(e2e::promptedRuns()),
                         [](const testing::TestParamInfo<e2e::ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
