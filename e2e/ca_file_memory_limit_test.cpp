// A CA file of 1 GB under a limit of the programs' memory (as `ulimit -v`
// sets one), end to end: each of the nine programs refuses it in its one
// line, where reading it whole would run out of memory and end the program
// by SIGABRT with nothing said. Under the same limit a run with a CA file
// that serves succeeds, so the limit leaves the programs room to work.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;

// The address space each program is given: less than the memory the huge
// file would take, well above what a program needs.
constexpr uint64_t kAddressSpaceBytes = 1'500'000'000;

class CaFileMemoryLimitTest : public e2e::SeededServerTest,
                              public testing::WithParamInterface<e2e::ProgramRun> {
 protected:
  // Runs the program of the test's run against the server within the
  // address space, trusting the certificates of --cafile caFile.
  ProcessResult runWithin(const std::string& caFile) {
    const e2e::ProgramRun& program = GetParam();
    Reach reach = reaching(program, "127.0.0.1", port());
    reach.environment.erase("VTRX_CAFILE");
    std::vector<std::string>& arguments = reach.arguments;
    const auto named = std::find(arguments.begin(), arguments.end(), "--cafile");
    if (named != arguments.end()) {
      arguments.erase(named, named + 2);
    }
    arguments.insert(arguments.begin(), {"--cafile", caFile});
    return e2e::runProgramWithinAddressSpace(kAddressSpaceBytes, e2e::programPath(program.program),
                                             arguments, reach.environment, program.input);
  }
};

TEST_P(CaFileMemoryLimitTest, AHugeCaFileIsRefusedWithinTheLimit) {
  const ProcessResult served = runWithin(caFile());
  EXPECT_TRUE(served.exitedWith(0)) << "the limit leaves room to work\n" << served.describe();
  const size_t calls = server().calls().calls().size();
  EXPECT_LT(0u, calls);

  // 1 GB that takes no disk.
  const std::string huge = temporaryFolder() + "/huge.pem";
  std::ofstream{huge};
  ASSERT_EQ(0, truncate(huge.c_str(), 1'000'000'000));
  const ProcessResult r = runWithin(huge);
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("--cafile '" + huge + "': cannot load trusted certificates: larger than 16 MB\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(calls, server().calls().calls().size());
}

INSTANTIATE_TEST_SUITE_P(Programs, CaFileMemoryLimitTest, testing::ValuesIn(e2e::onePerProgram()),
                         [](const testing::TestParamInfo<e2e::ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
