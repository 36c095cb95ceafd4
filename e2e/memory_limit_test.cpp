// The programs that prompt for a password, end to end under a memory limit
// (RLIMIT_AS): standard input that floods the prompt with 200 MB without a
// line end ends them at once with the line that refuses it, having read a
// few kilobytes of it, instead of a read that keeps the whole line until
// memory runs out. Left out of a sanitized build, whose programs cannot
// start under such a limit.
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

}  // namespace
