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

class FailureCausesTest : public e2e::ServerTest {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
    server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  }

  // Runs each of the nine programs against host:port: the token tool
  // dialling it, the CLI programs with a token for it. Returns their
  // results by program name.
  std::vector<std::pair<std::string, ProcessResult>> runAllAgainst(const std::string& host,
                                                                   uint16_t port) {
    std::vector<std::pair<std::string, ProcessResult>> results;
    results.emplace_back("VTRXgetToken", run("VTRXgetToken",
                                             {"--cafile", caFile(), "-o", std::to_string(port),
                                              host, "CORP\\boss", "quietcloak"},
                                             {}));
    const Environment environment = {{"VTRX_TOKEN", e2e::makeToken(host, port, session())},
                                     {"VTRX_CAFILE", caFile()}};
    for (const e2e::Wrapper& wrapper : e2e::wrappers()) {
      if (results.back().first != wrapper.program) {
        results.emplace_back(wrapper.program, run(wrapper.program, wrapper.arguments, environment));
      }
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

// A program that prompts after its capability call, and how its failed call
// reads when the server went away meanwhile.
struct Prompting {
  std::string program;
  std::vector<std::string> arguments;  // after the token tool's reach options
  std::string input;
  std::string out;
  std::string failed;  // the line of the failed call, before why
};

void PrintTo(const Prompting& prompting, std::ostream* out) {
  *out << prompting.program;
}

const Prompting kPrompting[] = {
    {"VTRXpasswd",
     {"demo2"},
     "new secret\nnew secret\n",
     "Password:\nRetype Password:\n",
     "error setting password for user 'demo2'. ("},
    {"VTRXaddUser",
     {"newuser"},
     "new secret\nnew secret\n",
     "Password:\nRetype Password:\n",
     "add user failed! ("},
    {"VTRXgetToken", {"-t", "127.0.0.1", "CORP\\boss"}, "quietcloak\n", "", "Password:\nerror: "},
};

class ServerGoneDuringThePromptTest : public FailureCausesTest,
                                      public testing::WithParamInterface<Prompting> {};

// The server goes away after the capability call, while the password is
// typed: the program's call finds the kept connection closed and its new
// one refused. Nothing was sent, and the program says so: the change was
// not made, and trying again is safe.
TEST_P(ServerGoneDuringThePromptTest, TheRefusedNewConnectionIsNamedAndNothingWasSent) {
  const Prompting& p = GetParam();
  std::size_t callsSeen = 0;
  const ProcessResult r = runTypingWhen(p.program, p.arguments, p.input, [&] {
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
  if (p.program == "VTRXgetToken") {
    EXPECT_EQ("", r.out);
    EXPECT_EQ(p.failed + refused + "\n", r.err) << "a log-on changes nothing";
  } else {
    EXPECT_EQ(p.out, r.out);
    EXPECT_EQ(p.failed + refused + "; nothing was sent)\n", r.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ServerGoneDuringThePromptTest, testing::ValuesIn(kPrompting),
                         [](const testing::TestParamInfo<Prompting>& info) {
                           return info.param.program;
                         });

}  // namespace
