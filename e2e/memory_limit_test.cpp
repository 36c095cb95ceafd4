// The programs end to end under a memory limit (RLIMIT_AS). Those that
// prompt for a password: standard input that floods the prompt with 200 MB
// without a line end ends them at once with the line that refuses it,
// having read a few kilobytes of it, instead of a read that keeps the whole
// line until memory runs out. Any program given too little address space to
// start, or to do its work, ends with the one line "out of memory!" and
// status 1, also when its standard error is a pipe whose reader has gone. Left
// out of a sanitized build, whose programs cannot start under such a limit.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using e2e::ProgramRun;
using testserver::RecordedCall;

// Every program starts and does its work in this address space (they need
// about 80 MiB), and none could keep a line of 200 MB in it.
constexpr size_t kAddressSpaceLimit = size_t{256} << 20;
constexpr size_t kFloodBytes = 200'000'000;
// Only so that a hang fails.
constexpr std::chrono::seconds kKillLimit{60};

const std::string kTooLong =
    "password refused: the line entered at the password prompt is longer than 4096 bytes!\n";

// A pipe that a thread fills with `size` bytes of 'x' and no line end, as
// fast as its reader takes them, then closes. When the reader goes away
// first, the thread stops at the failed write (EPIPE; the test process
// ignores SIGPIPE).
class FloodedPipe {
 public:
  explicit FloodedPipe(size_t size) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    readEnd_ = ends[0];
    writer_ = std::thread([this, writeEnd = ends[1], size] {
      const std::string block(64 * 1024, 'x');
      for (size_t left = size; left > 0;) {
        const ssize_t written = write(writeEnd, block.data(), std::min(left, block.size()));
        if (written < 0 && errno == EINTR) {
          continue;
        }
        if (written <= 0) {
          break;
        }
        left -= static_cast<size_t>(written);
        taken_ += static_cast<size_t>(written);
      }
      close(writeEnd);
    });
  }

  ~FloodedPipe() {
    if (readEnd_ >= 0) {
      close(readEnd_);
    }
    writer_.join();
  }

  FloodedPipe(const FloodedPipe&) = delete;
  FloodedPipe& operator=(const FloodedPipe&) = delete;

  // The read end, handed over to whoever closes it.
  int takeReadEnd() { return std::exchange(readEnd_, -1); }

  // The bytes the pipe took so far: those its reader read, and those that
  // wait in the pipe's buffer.
  size_t taken() const { return taken_; }

 private:
  int readEnd_ = -1;
  std::atomic<size_t> taken_{0};
  std::thread writer_;
};

// The read end of a pipe that holds text and then ends.
int pipeHolding(const std::string& text) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const ssize_t written = write(ends[1], text.data(), text.size());
  close(ends[1]);
  if (written != static_cast<ssize_t>(text.size())) {
    close(ends[0]);
    throw std::runtime_error("write to pipe failed");
  }
  return ends[0];
}

class MemoryLimitTest : public e2e::SeededServerTest,
                        public testing::WithParamInterface<ProgramRun> {};

TEST_P(MemoryLimitTest, TheRunSucceedsUnderTheLimit) {
  const ProgramRun& p = GetParam();
  server().accounts().queueSession("s1");
  const ProcessResult r = runLimited(p, pipeHolding(p.input), kAddressSpaceLimit, kKillLimit);
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(e2e::filled(p.out, "{token}", e2e::makeToken("127.0.0.1", port(), "s1")), r.out);
  EXPECT_EQ(p.err, r.err);
}

TEST_P(MemoryLimitTest, A200MegabyteLineIsRefusedAfterAFewKilobytes) {
  const ProgramRun& p = GetParam();
  FloodedPipe flood(kFloodBytes);
  const ProcessResult r = runLimited(p, flood.takeReadEnd(), kAddressSpaceLimit, kKillLimit);
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(p.promptsOnError ? "" : p.prompts.at(0), r.out);
  EXPECT_EQ((p.promptsOnError ? p.prompts.at(0) : "") + kTooLong, r.err);
  // What the program read, and what its pipe could hold besides.
  EXPECT_LT(flood.taken(), size_t{1} << 20);
  const std::vector<RecordedCall> calls = server().calls().calls();
  ASSERT_EQ(1u, calls.size()) << "only the capability call";
  EXPECT_EQ(p.version, calls[0].messageName);
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimitTest, testing::ValuesIn(e2e::promptedRuns()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

// The limits tried, from one under which the system's loader cannot map
// the libraries to one under which the program does its work. Those between
// hold both ways a program can run short before main: an allocation that
// fails while a library is initialised (from some 50 MB; 45 MB for
// VTRXgetToken), and a thread that log4cplus starts then and that finds no
// address space for its 8 MB stack (from some 82 MB; VTRXgetToken starts
// none), up to the some 115 MB (77 MB for VTRXgetToken) a program needs to
// start.
constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kLowestLimit = 40 * kMiB;
constexpr size_t kHighestLimit = 160 * kMiB;
constexpr size_t kLimitStep = 2 * kMiB;

// The first run of VTRXgetToken and of a CLI program, VTRXuserList's.
std::vector<ProgramRun> getTokenAndACliProgram() {
  std::vector<ProgramRun> runs = e2e::onePerProgram();
  runs.erase(std::remove_if(runs.begin(), runs.end(),
                            [](const ProgramRun& run) {
                              return run.program != "VTRXgetToken" && run.program != "VTRXuserList";
                            }),
             runs.end());
  return runs;
}

// The write end of a pipe whose reader has gone.
int pipeWithoutReader() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  close(ends[0]);
  return ends[1];
}

class StartingShortOfMemoryTest : public e2e::SeededServerTest,
                                  public testing::WithParamInterface<ProgramRun> {};

// Under each limit the program does its work, or ends with the one line
// and status 1, or (under the lowest) is refused by the loader in its own
// words before any of the program is run.
TEST_P(StartingShortOfMemoryTest, EveryLimitEndsInTheLineOrTheWork) {
#ifdef VTRX_SYSTEM_ALLOCATOR
  GTEST_SKIP() << "built with the C library's malloc: nothing ends a program before main";
#endif
  const ProgramRun& p = GetParam();
  size_t endedWithTheLine = 0;
  bool refusedByTheLoader = false;
  bool workDone = false;
  for (size_t limit = kLowestLimit; limit <= kHighestLimit; limit += kLimitStep) {
    server().accounts().queueSession("s1");
    const Reach reach = reaching(p, "127.0.0.1", port());
    const ProcessResult r =
        e2e::runProgramWithinAddressSpace(limit, e2e::programPath(p.program), reach.arguments,
                                          reach.environment, p.input, kKillLimit);
    const std::string under = "under " + std::to_string(limit / kMiB) + " MiB\n";
    if (r.exitedWith(1)) {
      EXPECT_EQ("out of memory!\n", r.err) << under << r.describe();
      EXPECT_EQ("", r.out) << under << r.describe();
      ++endedWithTheLine;
      // The line's write to a standard error whose reader has gone ends
      // the program with status 1 all the same, not by SIGPIPE.
      const ProcessResult unread = e2e::runProgramWithinAddressSpaceWithError(
          limit, pipeWithoutReader(), e2e::programPath(p.program), reach.arguments,
          reach.environment, p.input, kKillLimit);
      EXPECT_TRUE(unread.exitedWith(1)) << under << "standard error without reader\n"
                                        << unread.describe();
    } else if (r.exitedWith(127)) {
      EXPECT_NE(std::string::npos, r.err.find(": error while loading shared libraries: "))
          << under << r.describe();
      refusedByTheLoader = true;
    } else {
      ASSERT_TRUE(r.exitedWith(0)) << under << r.describe();
      EXPECT_EQ(e2e::filled(p.out, "{token}", e2e::makeToken("127.0.0.1", port(), "s1")), r.out)
          << under;
      EXPECT_EQ(p.err, r.err) << under;
      workDone = true;
    }
  }
  EXPECT_TRUE(refusedByTheLoader) << "the lowest limit is below what the loader needs";
  EXPECT_TRUE(workDone) << "the highest limit leaves room to work";
  // Both ways: the thread's alone ends some 32 MB of limits, 16 steps.
  EXPECT_LE(size_t{12}, endedWithTheLine);
}

INSTANTIATE_TEST_SUITE_P(Programs, StartingShortOfMemoryTest,
                         testing::ValuesIn(getTokenAndACliProgram()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
