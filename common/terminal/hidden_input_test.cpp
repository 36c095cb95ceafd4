#include "common/terminal/hidden_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/pseudo_terminal.h"

namespace {

using test_support::PseudoTerminal;

using Lines = std::vector<std::optional<std::string>>;
constexpr int kTimeoutMs = 10000;

// A child process that reads lines with readHiddenLine from the given
// descriptor as its standard input and sends each result back through a pipe.
// The child is a real process so that a signal can end it at the prompt.
class ReadingChild {
 public:
  // `setUp` runs in the child before the first read; `check` after the last
  // one, its result being the child's exit status.
  ReadingChild(int input, int reads, std::function<void()> setUp = {},
               std::function<int()> check = {}) {
    int results[2];
    if (pipe(results) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(results[0]);
      dup2(input, STDIN_FILENO);
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (setUp)
        setUp();
      for (int i = 0; i < reads; ++i) {
        std::string record;
        try {
          const HiddenLine line = readHiddenLine();
          record = line.isLine()                                    ? "L" + line.text
                   : line.outcome == HiddenLine::Outcome::kTooLong  ? "T"
                   : line.outcome == HiddenLine::Outcome::kMayBeCut ? "C"
                                                                    : "E";
        } catch (const std::exception&) {
          record = "X";
        }
        const uint32_t size = static_cast<uint32_t>(record.size());
        if (write(results[1], &size, sizeof size) < 0 || write(results[1], record.data(), size) < 0)
          _exit(2);
      }
      _exit(check ? check() : 0);
    }
    close(results[1]);
    results_ = results[0];
  }

  ~ReadingChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(results_);
  }

  pid_t pid() const { return pid_; }

  // Every result the child sent ("L" and the line, "E" for end of input,
  // "T" for a line too long, "C" for a line the terminal may have cut, "X"
  // for an exception leaving the read), until
  // it closes the pipe or the time runs out.
  std::vector<std::string> results() {
    std::string received;
    pollfd waitFor{results_, POLLIN, 0};
    while (poll(&waitFor, 1, kTimeoutMs) == 1) {
      char buffer[256];
      const ssize_t n = read(results_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      received.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> records;
    size_t at = 0;
    while (at + sizeof(uint32_t) <= received.size()) {
      uint32_t size;
      std::memcpy(&size, received.data() + at, sizeof size);
      at += sizeof size;
      records.push_back(received.substr(at, size));
      at += size;
    }
    return records;
  }

  // The child's wait status.
  int wait() {
    int status = 0;
    for (int waited = 0; waited < kTimeoutMs; waited += 10) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "child did not end";
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int results_ = -1;
  bool reaped_ = false;
};

void type(const PseudoTerminal& terminal, const std::string& keys) {
  ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(terminal.master(), keys.data(), keys.size()));
}

// True once the terminal's echo went off, i.e. the child sits at the read.
bool waitForEchoOff(const PseudoTerminal& terminal) {
  for (int waited = 0; waited < kTimeoutMs; waited += 5) {
    if (!terminal.echoOn())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Whatever the terminal has written back to the user so far.
std::string terminalOutput(const PseudoTerminal& terminal) {
  std::string output;
  pollfd waitFor{terminal.master(), POLLIN, 0};
  while (poll(&waitFor, 1, 200) == 1) {
    char buffer[256];
    const ssize_t n = read(terminal.master(), buffer, sizeof buffer);
    if (n <= 0)
      break;
    output.append(buffer, static_cast<size_t>(n));
  }
  return output;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool exitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST(ReadHiddenLine, ReadsWholeLinesUnechoedOnATerminal) {
  PseudoTerminal terminal;
  const termios found = terminal.settings();
  ReadingChild child(terminal.slave(), 2);

  ASSERT_TRUE(waitForEchoOff(terminal));
  type(terminal, "  pass word \n");
  type(terminal, "second\n");

  EXPECT_EQ((std::vector<std::string>{"L  pass word ", "Lsecond"}), child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_EQ("", terminalOutput(terminal)) << "the typed text was echoed";
  EXPECT_TRUE(terminal.echoOn());
  EXPECT_TRUE(sameSettings(found, terminal.settings()));
}

TEST(ReadHiddenLine, ReportsEndOfInputOnATerminal) {
  PseudoTerminal terminal;
  ReadingChild child(terminal.slave(), 1);

  ASSERT_TRUE(waitForEchoOff(terminal));
  type(terminal, std::string(1, static_cast<char>(terminal.settings().c_cc[VEOF])));

  EXPECT_EQ(std::vector<std::string>{"E"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(terminal.echoOn());
}

TEST(ReadHiddenLine, LeavesEchoOffWhenItWasOff) {
  PseudoTerminal terminal;
  terminal.setEcho(false);
  ReadingChild child(terminal.slave(), 1);
  type(terminal, "secret\n");

  EXPECT_EQ(std::vector<std::string>{"Lsecret"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_FALSE(terminal.echoOn());
}

// The handlers exist only during the read: before and after it the program's
// own dispositions hold.
int defaultDispositionsBack() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    if (current.sa_handler != SIG_DFL)
      return 3;
  }
  return 0;
}

TEST(ReadHiddenLine, RestoresTheTerminalWhenAnExceptionLeavesTheRead) {
  PseudoTerminal terminal;
  const termios found = terminal.settings();
  ReadingChild child(
      terminal.slave(), 1, [] { std::cin.exceptions(std::ios::failbit | std::ios::badbit); },
      defaultDispositionsBack);

  ASSERT_TRUE(waitForEchoOff(terminal));
  type(terminal, std::string(1, static_cast<char>(found.c_cc[VEOF])));

  EXPECT_EQ(std::vector<std::string>{"X"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(sameSettings(found, terminal.settings()));
}

class ReadHiddenLineInterrupted : public testing::TestWithParam<int> {};

TEST_P(ReadHiddenLineInterrupted, RestoresTheTerminalAndEndsBySignal) {
  const int signalNumber = GetParam();
  PseudoTerminal terminal;
  const termios found = terminal.settings();
  ReadingChild child(terminal.slave(), 1);

  ASSERT_TRUE(waitForEchoOff(terminal));
  kill(child.pid(), signalNumber);

  const int status = child.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
  EXPECT_TRUE(child.results().empty());
  EXPECT_TRUE(terminal.echoOn());
  EXPECT_TRUE(sameSettings(found, terminal.settings()));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, ReadHiddenLineInterrupted,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A signal the program ignores (as under nohup) must not end it at the prompt.
TEST(ReadHiddenLine, IgnoredSignalsStayIgnored) {
  PseudoTerminal terminal;
  ReadingChild child(
      terminal.slave(), 1, [] { signal(SIGHUP, SIG_IGN); },
      [] {
        struct sigaction current {};
        sigaction(SIGHUP, nullptr, &current);
        return current.sa_handler == SIG_IGN ? 0 : 3;
      });

  ASSERT_TRUE(waitForEchoOff(terminal));
  kill(child.pid(), SIGHUP);
  type(terminal, "still here\n");

  EXPECT_EQ(std::vector<std::string>{"Lstill here"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(terminal.echoOn());
}

// The results of `reads` reads from a pipe that holds input and then ends,
// as standard input; the child also checks that the signal dispositions are
// its own again after them.
std::vector<std::string> resultsFromAPipe(const std::string& input, size_t reads) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const ssize_t written = write(pipeEnds[1], input.data(), input.size());
  EXPECT_EQ(static_cast<ssize_t>(input.size()), written);
  close(pipeEnds[1]);
  ReadingChild child(pipeEnds[0], static_cast<int>(reads), {}, defaultDispositionsBack);
  close(pipeEnds[0]);
  std::vector<std::string> results = child.results();
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  return results;
}

// Standard input from a pipe or a file: the same lines, no terminal involved.
TEST(ReadHiddenLine, ReadsLinesFromAPipe) {
  struct Case {
    std::string input;
    std::vector<std::string> results;
  } const cases[] = {
      {"secret\n", {"Lsecret", "E"}},
      {"pass word\n", {"Lpass word", "E"}},
      {"secret\r\n", {"Lsecret", "E"}},
      {"\r\n", {"L", "E"}},
      {"a\r\r\n", {"La\r", "E"}},
      {"secret", {"Lsecret", "E"}},
      {"\n", {"L", "E"}},
      {"", {"E", "E"}},
      {"one\ntwo\n", {"Lone", "Ltwo", "E"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.results, resultsFromAPipe(c.input, c.results.size())) << c.input;
  }
}

// A line of n bytes.
std::string bytes(size_t n) {
  return std::string(n, 'x');
}

// At most 4096 bytes before the line end; a line longer than that is
// refused, and its first byte past the limit is the last byte read: the
// next read starts right after it.
TEST(ReadHiddenLine, TakesLinesOfAtMost4096Bytes) {
  struct Case {
    std::string input;
    std::vector<std::string> results;
  } const cases[] = {
      {bytes(4095) + "\n", {"L" + bytes(4095), "E"}},
      {bytes(4096) + "\n", {"L" + bytes(4096), "E"}},
      {bytes(4097) + "\n", {"T", "L", "E"}},
      {bytes(4095) + "\r\n", {"L" + bytes(4095), "E"}},
      {bytes(4096) + "\r\n", {"L" + bytes(4096), "E"}},
      {bytes(4097) + "\r\n", {"T", "L", "E"}},
      {bytes(4095), {"L" + bytes(4095), "E"}},
      {bytes(4096), {"L" + bytes(4096), "E"}},
      {bytes(4097), {"T", "E"}},
      // A "\r" past the limit counts only as the line end.
      {bytes(4096) + "\r", {"L" + bytes(4096), "E"}},
      {bytes(4096) + "\rnext\n", {"T", "Lnext", "E"}},
      {bytes(4095) + "\r\r\n", {"L" + bytes(4095) + "\r", "E"}},
      // The rest of a refused line stays unread, whatever follows.
      {bytes(5000) + "\nnext\n", {"T", "L" + bytes(903), "Lnext", "E"}},
      {"\n\n" + bytes(4097) + "\nnext\n", {"L", "L", "T", "L", "Lnext", "E"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.results, resultsFromAPipe(c.input, c.results.size())) << c.input.size() << " bytes";
  }
}

// A terminal in canonical mode keeps 4095 bytes of a line and its line end,
// and drops the rest of a longer line: a line that reaches 4095 bytes there
// may have been cut, and is refused; 4094 bytes are taken whole. A terminal
// that passes each byte on as it comes (no canonical mode) cuts nothing, and
// its lines are bounded as a pipe's are.
TEST(ReadHiddenLine, RefusesALineThatATerminalMayHaveCut) {
  struct Case {
    bool canonical;
    std::string typed;
    std::string result;
  } const cases[] = {
      {true, bytes(4094) + "\n", "L" + bytes(4094)},
      {true, bytes(4095) + "\n", "C"},
      {true, bytes(4096) + "\n", "C"},
      {true, bytes(5000) + "\n", "C"},
      // The terminal makes "\r" a line end of its own (ICRNL).
      {true, bytes(4094) + "\r\n", "L" + bytes(4094)},
      {false, bytes(4096) + "\n", "L" + bytes(4096)},
      {false, bytes(5000) + "\n", "T"},
  };
  for (const Case& c : cases) {
    PseudoTerminal terminal;
    if (!c.canonical) {
      termios raw = terminal.settings();
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      tcsetattr(terminal.slave(), TCSANOW, &raw);
    }
    ReadingChild child(terminal.slave(), 1);
    ASSERT_TRUE(waitForEchoOff(terminal));
    type(terminal, c.typed);
    EXPECT_EQ(std::vector<std::string>{c.result}, child.results())
        << c.typed.size() << " bytes typed, canonical " << c.canonical;
    EXPECT_TRUE(exitedWith(child.wait(), 0));
    EXPECT_EQ(c.canonical, (terminal.settings().c_lflag & ICANON) != 0);
  }
}

// The next line that a program reading the terminal gets, such as the shell
// after the program under test ended.
std::string nextTerminalLine(const PseudoTerminal& terminal) {
  pollfd waitFor{terminal.slave(), POLLIN, 0};
  if (poll(&waitFor, 1, kTimeoutMs) != 1)
    return "(nothing within the time)";
  char buffer[256];
  const ssize_t n = read(terminal.slave(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "(end of input)";
}

// What follows a line that the terminal may have cut (a pasted confirmation,
// say) is discarded, so that no password reaches the shell as a command.
TEST(ReadHiddenLine, DiscardsWhatWasTypedAfterALineThatATerminalMayHaveCut) {
  PseudoTerminal terminal;
  ReadingChild child(terminal.slave(), 1);
  ASSERT_TRUE(waitForEchoOff(terminal));
  type(terminal, bytes(5000) + "\nthe retyped password\n");

  EXPECT_EQ(std::vector<std::string>{"C"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(terminal.echoOn());
  type(terminal, "typed afterwards\n");
  EXPECT_EQ("typed afterwards\n", nextTerminalLine(terminal));
}

}  // namespace
