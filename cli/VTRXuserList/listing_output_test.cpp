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
std::string list(bool flushEachLine, FlushRecorder& recorder) {
  std::ostream stream(&recorder);
  ListingOutput out(stream, flushEachLine);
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

}  // namespace
