// The programs against a hostile server: a reply too large to take, one
// that announces more than it holds, and one that leaves the outcome of the
// call unknown each end as a failed call, with the program's failure
// message and status 1. (Replies that trickle or never come end by the time
// limits, which https_thrift_channel_test shows with short limits; the
// programs' own limits are 30 s.) Chunked replies on a kept-alive
// connection still work.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testserver::Misbehaviour;

// One wrapper of the CLI connection, through the program that calls it.
struct Wrapper {
  std::string label;
  std::string program;
  std::vector<std::string> arguments;
  std::string method;  // the Thrift message name of its call
  std::string failed;  // standard error when the call failed
};

const std::vector<Wrapper>& wrappers() {
  static const std::vector<Wrapper> table = {
      {"addUser", "VTRXaddUser", {"newuser", "secret"}, "cli:addUser", "add user failed!\n"},
      {"delUser", "VTRXdelUser", {"demo2"}, "cli:delUser", "delete user failed!\n"},
      {"addGroup", "VTRXaddGroup", {"group1"}, "cli:addGroup", "add group failed!\n"},
      {"delGroup", "VTRXdelGroup", {"Admins"}, "cli:delGroup", "delete group failed!\n"},
      {"addUserToGroup",
       "VTRXgpasswd",
       {"-a", "guest", "Users"},
       "cli:addUserToGroup",
       "add user to group failed!\n"},
      {"removeUserFromGroup",
       "VTRXgpasswd",
       {"-d", "demo2", "Users"},
       "cli:removeUserFromGroup",
       "delete user to group failed!\n"},
      {"enableUser",
       "VTRXusermod",
       {"-L", "demo1"},
       "cli:enableUser",
       "locking the user 'demo1' failed!\n"},
      {"setUserPassword",
       "VTRXpasswd",
       {"demo2", "n3w pass"},
       "cli:setUserPassword",
       "error setting password for user 'demo2'.\n"},
      {"getUser",
       "VTRXuserList",
       {"-u", "demo1"},
       "cli:getUser",
       "error while getting a user.''.\n"},
      {"getUsers",
       "VTRXuserList",
       {"-U"},
       "cli:getUsers",
       "error while getting all users. Error was: ''.\n"},
      {"getGroup",
       "VTRXuserList",
       {"-g", "Users"},
       "cli:getGroup",
       "error while getting a group.''.\n"},
      {"getGroups",
       "VTRXuserList",
       {"-G"},
       "cli:getGroups",
       "error while getting all groups.''.\n"},
  };
  return table;
}

void PrintTo(const Wrapper& wrapper, std::ostream* out) {
  *out << wrapper.label;
}

class HostileReplyTest : public e2e::ServerTest, public testing::WithParamInterface<Wrapper> {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
  }

  // Runs the wrapper's program with its call answered as misbehaviour says.
  void expectFailedCall(const Misbehaviour& misbehaviour, const std::string& what) {
    const Wrapper& wrapper = GetParam();
    server().behave();
    server().misbehave(wrapper.method, misbehaviour);
    const ProcessResult r = run(wrapper.program, wrapper.arguments, cliEnvironment());
    EXPECT_TRUE(r.exitedWith(1)) << what << ": " << r.describe();
    EXPECT_EQ("", r.out) << what;
    EXPECT_EQ(wrapper.failed, r.err) << what;
  }
};

// A result without errorNumber, or with one the reader skips for its wire
// type, says nothing of the outcome: no success, whatever else it holds.
TEST_P(HostileReplyTest, AResultWithoutItsErrorNumberIsAFailedCall) {
  expectFailedCall(Misbehaviour::noErrorNumber(), "no errorNumber");
  expectFailedCall(Misbehaviour::errorNumberAsText(), "errorNumber as a string");
}

// A body over the cap is refused when its size is announced, by
// Content-Length or by a chunk; a list that announces far more than the
// body holds is refused before room is made for it.
TEST_P(HostileReplyTest, RepliesTooLargeOrOverAnnouncedAreFailedCalls) {
  expectFailedCall(Misbehaviour::hugeContentLength(), "Content-Length 4294967295");
  expectFailedCall(Misbehaviour::hugeChunk(), "a chunk of 256 MiB + 1");
  expectFailedCall(Misbehaviour::overAnnouncedList(), "2,097,152 elements in 100 bytes");
}

INSTANTIATE_TEST_SUITE_P(Wrappers, HostileReplyTest, testing::ValuesIn(wrappers()),
                         [](const testing::TestParamInfo<Wrapper>& info) {
                           return info.param.label;
                         });

using HostileServerTest = e2e::ServerTest;

TEST_F(HostileServerTest, TheCapabilityCheckFailsOnAReplyTooLarge) {
  for (const Misbehaviour& misbehaviour :
       {Misbehaviour::hugeContentLength(), Misbehaviour::hugeChunk()}) {
    server().behave();
    server().misbehave("cli:getVersion", misbehaviour);
    const ProcessResult r = run("VTRXdelUser", {"demo2"}, cliEnvironment());
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ("linux user management cli is not supported by the server\n", r.err);
  }
}

TEST_F(HostileServerTest, TheTokenToolRefusesALogonReplyTooLarge) {
  server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  for (const Misbehaviour& misbehaviour :
       {Misbehaviour::hugeContentLength(), Misbehaviour::hugeChunk()}) {
    server().behave();
    server().misbehave("vx:logon", misbehaviour);
    const ProcessResult r = run("VTRXgetToken",
                                {"--cafile", caFile(), "-o", std::to_string(port()), "127.0.0.1",
                                 "CORP\\boss", "quietcloak"},
                                {});
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ("error: HTTP reply body larger than 268435456 bytes\n", r.err);
    EXPECT_EQ("", r.out);
  }
}

// Replies in chunks (here 7 bytes each) read as whole ones, call after call
// on the one connection.
TEST_F(HostileServerTest, ChunkedRepliesOnAKeptAliveConnectionWork) {
  server().database().seedDemo();
  server().misbehave("cli:getVersion", Misbehaviour::chunked(7));
  server().misbehave("cli:getUsers", Misbehaviour::chunked(7));
  const ProcessResult listed = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  ASSERT_TRUE(listed.exitedWith(0)) << listed.describe();
  server().behave();
  const ProcessResult plain = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  EXPECT_EQ(plain.out, listed.out);

  server().misbehave("cli:delUser", Misbehaviour::chunked(3));
  const ProcessResult deleted = run("VTRXdelUser", {"demo2"}, cliEnvironment());
  EXPECT_TRUE(deleted.exitedWith(0)) << deleted.describe();
  EXPECT_EQ("user 'demo2' successfully deleted!\n", deleted.out);

  const auto calls = server().calls().calls();
  ASSERT_EQ(6u, calls.size());
  EXPECT_EQ(calls[0].connection, calls[1].connection);
  EXPECT_EQ(calls[4].connection, calls[5].connection);
}

}  // namespace
