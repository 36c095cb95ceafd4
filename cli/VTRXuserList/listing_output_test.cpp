#include "cli/VTRXuserList/listing_output.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/VTRXuserList/user_list_printers.h"

using kelvora::user::VXGroup;
using kelvora::user::VXUser;

namespace {

// A stream buffer that notes how much had been written at each flush.
class FlushRecorder : public std::stringbuf {
 public:
  std::vector<std::string::size_type> flushedAt;

 private:
  int sync() override {
    flushedAt.push_back(str().size());
    return 0;
  }
};

// A listing in every view, written as a terminal gets it or as a pipe does.
std::string list(bool onTerminal, FlushRecorder& recorder) {
  std::ostream stream(&recorder);
  ListingOutput out(stream, onTerminal);
  VXUser demo(1001, false, "demo1", "Test user", "", 0);
  demo.setGroups({"b", "a,c"});
  const VXGroup staff(100, "staff", "say \"hi\"", {"zoe", "adam"}, 0);
  printUserName(out, demo);
  printUserDetailed(out, demo);
  printUserCsv(out, demo, true);
  printGroupName(out, staff);
  printGroupDetailed(out, staff);
  printGroupCsv(out, staff, true);
  return recorder.str();
}

// On a terminal every line is flushed as it ends; otherwise nothing is
// flushed before the caller's one flush at the end. The bytes are the same.
TEST(ListingOutput, TerminalFlushesEachLineWithTheSameBytes) {
  FlushRecorder terminal;
  FlushRecorder pipe;
  const std::string lines = list(true, terminal);
  EXPECT_EQ(lines, list(false, pipe));
  EXPECT_TRUE(pipe.flushedAt.empty());

  std::vector<std::string::size_type> lineEnds;
  for (auto end = lines.find('\n'); end != std::string::npos; end = lines.find('\n', end + 1)) {
    lineEnds.push_back(end + 1);
  }
  EXPECT_EQ(lineEnds, terminal.flushedAt);
  EXPECT_EQ(21u, lineEnds.size());
}

// A hostile name, group, member and description: on a terminal each line
// shows them escaped, in every view; through a pipe every byte is as sent.
TEST(ListingOutput, TerminalShowsForeignControlsEscapedPipeGetsThemRaw) {
  VXUser user(7, false, "ev\x1b]0;t\x07il", "line\nbreak\xC2\x9B", "", 0);
  user.setGroups({"g\x01"});
  const VXGroup group(8, "gr\x7Fp", "\xFF", {"m\tx"}, 0);
  const auto print = [&](bool onTerminal) {
    std::ostringstream stream;
    ListingOutput out(stream, onTerminal);
    printUserName(out, user);
    printUserDetailed(out, user);
    printUserCsv(out, user, false);
    printGroupDetailed(out, group);
    printGroupCsv(out, group, false);
    return stream.str();
  };
  EXPECT_EQ(
      "ev\\x1b]0;t\\x07il\n"
      "\n"
      "Username:    ev\\x1b]0;t\\x07il\n"
      "User-ID:     7\n"
      "Description: line\\nbreak\\xc2\\x9b\n"
      "Disabled:    false\n"
      "Groups:      \n"
      "        g\\x01\n"
      "ev\\x1b]0;t\\x07il,7,\"line\\nbreak\\xc2\\x9b\",false,g\\x01\n"
      "\n"
      "Groupname:   gr\\x7fp\n"
      "Group-ID:    8\n"
      "Description: \\xff\n"
      "Members:     \n"
      "        m\\tx\n"
      "gr\\x7fp,8,\"\\xff\",m\\tx\n",
      print(true));
  EXPECT_EQ(
      "ev\x1b]0;t\x07il\n"
      "\n"
      "Username:    ev\x1b]0;t\x07il\n"
      "User-ID:     7\n"
      "Description: line\nbreak\xC2\x9B\n"
      "Disabled:    false\n"
      "Groups:      \n"
      "        g\x01\n"
      "ev\x1b]0;t\x07il,7,\"line\nbreak\xC2\x9B\",false,g\x01\n"
      "\n"
      "Groupname:   gr\x7Fp\n"
      "Group-ID:    8\n"
      "Description: \xFF\n"
      "Members:     \n"
      "        m\tx\n"
      "gr\x7Fp,8,\"\xFF\",m\tx\n",
      print(false));
}

}  // namespace
