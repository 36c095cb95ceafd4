// The whole road, as an administrator walks it: a token from VTRXgetToken,
// captured from its token-only output, then each of the eight CLI programs
// working with that token through VTRX_TOKEN.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/harness.h"

namespace {

using ::testing::HasSubstr;

class WholeRoadTest : public e2e::SeededServerTest {
 protected:
  // Runs a CLI program with the token and expects success.
  e2e::ProcessResult step(const std::string& program, const std::vector<std::string>& arguments) {
    e2e::ProcessResult r = run(program, arguments, environment_);
    EXPECT_TRUE(r.exitedWith(0)) << program << "\n" << r.describe();
    return r;
  }

  e2e::Environment environment_;
};

TEST_F(WholeRoadTest, TokenFromVTRXgetTokenServesEveryProgram) {
  server().accounts().queueSession("road-session");
  e2e::ProcessResult token =
      run("VTRXgetToken",
          {"--cafile", caFile(), "-o", std::to_string(port()), "-t", "localhost", "CORP\\boss"}, {},
          "quietcloak\n");
  ASSERT_TRUE(token.exitedWith(0)) << token.describe();
  environment_ = {{"VTRX_TOKEN", token.out}, {"VTRX_CAFILE", caFile()}};

  step("VTRXaddGroup", {"team", "-d", "The team"});
  step("VTRXaddUser", {"alice", "first-secret", "-g", "team", "-d", "Alice"});
  step("VTRXpasswd", {"alice", "second-secret"});
  step("VTRXgpasswd", {"-d", "alice", "team"});
  step("VTRXgpasswd", {"-a", "alice", "team"});
  step("VTRXusermod", {"-L", "alice"});
  EXPECT_THAT(step("VTRXuserList", {"-U"}).out, HasSubstr("alice\n"));

  const auto alice = server().database().storedUser("alice");
  ASSERT_TRUE(alice.has_value());
  EXPECT_TRUE(alice->disabled);
  EXPECT_EQ(alice->description, "Alice");
  const auto team = server().database().storedGroup("team");
  ASSERT_TRUE(team.has_value());
  EXPECT_EQ(team->groupUsers, std::vector<std::string>{"alice"});

  step("VTRXdelUser", {"alice"});
  step("VTRXdelGroup", {"team"});
  EXPECT_FALSE(server().database().storedUser("alice").has_value());
  EXPECT_FALSE(server().database().storedGroup("team").has_value());

  // Every CLI call carried the session of the logon, to the server and port
  // in the token.
  int cliCalls = 0;
  for (const auto& call : server().calls().calls()) {
    if (call.service != "cli")
      continue;
    ++cliCalls;
    EXPECT_EQ(call.host, "localhost:" + std::to_string(port())) << call.text();
    if (call.method != "getVersion") {
      EXPECT_EQ(call.argument("authToken"), "road-session") << call.text();
    }
  }
  EXPECT_EQ(cliCalls, 2 * 9) << "capability check and one call for each of nine runs";
}

}  // namespace
