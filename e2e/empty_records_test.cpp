// VTRXuserList against a server whose records carry nothing: lists of
// 2,000,000 users or groups of one byte each (their field stop alone), and a
// user or group whose list of names holds 500,000 empty strings, about 2 MB
// each. The program's memory follows the bytes it received: its peak
// resident memory grows by no more than the readers' heap bound for the
// reply (test_support/heap_watch.h), where one model object per record once
// made it grow 177 times the reply. A user or group without a name is none:
// the listing fails with the program's failure message.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/harness.h"
#include "test_support/heap_watch.h"

namespace {

using e2e::ProcessResult;
using ::testing::StartsWith;
using testserver::Misbehaviour;

// The body of each reply of the misbehaviour: at least 2,000,000 bytes.
constexpr long kReplyBytes = 2000000;

using EmptyRecordsTest = e2e::ServerTest;

TEST_F(EmptyRecordsTest, MemoryFollowsTheBytesReceived) {
  server().database().seedDemo();
  const ProcessResult normal = run("VTRXuserList", {"-U"}, cliEnvironment());
  ASSERT_TRUE(normal.exitedWith(0)) << normal.describe();
  ASSERT_GT(normal.peakResidentKiB, 0);
  const long boundKiB =
      normal.peakResidentKiB + static_cast<long>(heap_watch::replyHeapBound(kReplyBytes) / 1024);
  const std::string unreadable =
      "the reply of server '127.0.0.1:" + std::to_string(port()) + "' could not be read: ";
  const std::string usersRefused =
      "error while getting all users. Error was: '" + unreadable + "a user without a name'.\n";
  const std::string groupsRefused =
      "error while getting all groups.'" + unreadable + "a group without a name'.\n";
  const struct {
    std::string method;
    std::vector<std::string> arguments;
    int status;
    std::string outStart;
    std::string err;
  } cases[] = {
      {"cli:getUsers", {"-U"}, 1, "", usersRefused},
      {"cli:getUsers", {"-U", "-c"}, 1, "", usersRefused},
      {"cli:getGroups", {"-G"}, 1, "", groupsRefused},
      {"cli:getGroups", {"-G", "-d"}, 1, "", groupsRefused},
      // Empty names in a list of names are the server's word: shown as sent.
      {"cli:getUser",
       {"-u", "demo1"},
       0,
       "\nUsername:    demo1\nUser-ID:     0\nDescription: \nDisabled:    false\n"
       "Groups:      \n        \n        \n",
       ""},
      {"cli:getUser", {"-u", "demo1", "-c"}, 0, "demo1,0,\"\",false,;;;", ""},
      {"cli:getGroup",
       {"-g", "Users"},
       0,
       "\nGroupname:   Users\nGroup-ID:    0\nDescription: \nMembers:     \n        \n",
       ""},
  };
  for (const auto& c : cases) {
    const std::string label = c.method + " " + testing::PrintToString(c.arguments);
    server().behave();
    server().misbehave(c.method, Misbehaviour::emptyRecords());
    const ProcessResult r = run("VTRXuserList", c.arguments, cliEnvironment());
    EXPECT_TRUE(r.exitedWith(c.status)) << label << ": " << r.describe();
    EXPECT_THAT(r.out, StartsWith(c.outStart)) << label;
    if (c.outStart.empty()) {
      EXPECT_EQ("", r.out) << label;
    }
    EXPECT_EQ(c.err, r.err) << label;
    EXPECT_LT(r.peakResidentKiB, boundKiB) << label;
  }
}

}  // namespace
