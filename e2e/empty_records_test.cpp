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

// A listing of records that carry nothing, and what VTRXuserList makes of
// it; "{server}" stands for the server's name.
struct EmptyRecords {
  const char* label;
  std::string method;
  std::vector<std::string> arguments;
  int status;
  std::string outStart;
  std::string err;
};

void PrintTo(const EmptyRecords& records, std::ostream* out) {
  *out << records.label;
}

const std::string kUsersRefused =
    "error while getting all users. Error was: 'the reply of {server} could not be read: a user "
    "without a name'.\n";
const std::string kGroupsRefused =
    "error while getting all groups.'the reply of {server} could not be read: a group without a "
    "name'.\n";

const EmptyRecords kEmptyRecords[] = {
    {"Users", "cli:getUsers", {"-U"}, 1, "", kUsersRefused},
    {"UsersInCsv", "cli:getUsers", {"-U", "-c"}, 1, "", kUsersRefused},
    {"Groups", "cli:getGroups", {"-G"}, 1, "", kGroupsRefused},
    {"GroupsDetailed", "cli:getGroups", {"-G", "-d"}, 1, "", kGroupsRefused},
    // Empty names in a list of names are the server's word: shown as sent.
    {"UserInEmptyGroups",
     "cli:getUser",
     {"-u", "demo1"},
     0,
     "\nUsername:    demo1\nUser-ID:     0\nDescription: \nDisabled:    false\n"
     "Groups:      \n        \n        \n",
     ""},
    {"UserInEmptyGroupsInCsv",
     "cli:getUser",
     {"-u", "demo1", "-c"},
     0,
     "demo1,0,\"\",false,;;;",
     ""},
    {"GroupOfEmptyMembers",
     "cli:getGroup",
     {"-g", "Users"},
     0,
     "\nGroupname:   Users\nGroup-ID:    0\nDescription: \nMembers:     \n        \n",
     ""},
};

class EmptyRecordsTest : public e2e::ServerTest,
                         public testing::WithParamInterface<EmptyRecords> {};

TEST_P(EmptyRecordsTest, MemoryFollowsTheBytesReceived) {
  const EmptyRecords& c = GetParam();
  server().database().seedDemo();
  const ProcessResult normal = run("VTRXuserList", {"-U"}, cliEnvironment());
  ASSERT_TRUE(normal.exitedWith(0)) << normal.describe();
  ASSERT_GT(normal.peakResidentKiB, 0);
  const long boundKiB =
      normal.peakResidentKiB + static_cast<long>(heap_watch::replyHeapBound(kReplyBytes) / 1024);
  server().misbehave(c.method, Misbehaviour::emptyRecords());
  const ProcessResult r = run("VTRXuserList", c.arguments, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(c.status)) << r.describe();
  EXPECT_THAT(r.out, StartsWith(c.outStart));
  if (c.outStart.empty()) {
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(e2e::filled(c.err, "{server}", "server '127.0.0.1:" + std::to_string(port()) + "'"),
            r.err);
  EXPECT_LT(r.peakResidentKiB, boundKiB);
}

INSTANTIATE_TEST_SUITE_P(Listings, EmptyRecordsTest, testing::ValuesIn(kEmptyRecords),
                         [](const testing::TestParamInfo<EmptyRecords>& info) {
                           return info.param.label;
                         });

}  // namespace
