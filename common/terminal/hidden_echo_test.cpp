/*
 * Tests HiddenEcho in a child process whose standard input is the slave end of a pseudo terminal,
 * or a pipe, while the parent types on the master end. hiddenLine holds a HiddenEcho around one
 * getline and reports "L" and the line, or "E". The tests compare the terminal settings before and
 * after, what the terminal echoed back, the child's results, and how the child ended, by exit or
 * by signal.
 */
#include "common/terminal/hidden_echo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/pseudo_terminal.h"
#include "test_support/reading_child.h"

namespace {

using test_support::exitedWith;
using test_support::PseudoTerminal;
using test_support::ReadingChild;
using test_support::typeKeys;
using test_support::waitForEchoOff;

// A line of standard input read while a HiddenEcho holds: "L" and the line,
// or "E" at the end of input.
std::string hiddenLine() {
  // The guard lives only for this call, so its destructor puts the terminal back before the result
  // is returned and before the next read builds a new guard.
  HiddenEcho hidden;
  std::string line;
  // At end of input getline fails and "E" is returned. When std::cin throws on failbit, the
  // guard's destructor restores the terminal as the exception leaves.
  if (!std::getline(std::cin, line))
    return "E";
  return "L" + line;
}

// Whatever the terminal has written back to the user so far.
std::string terminalOutput(const PseudoTerminal& terminal) {
  std::string output;
  // Drains in 200 ms waits until nothing more comes; an empty result means no typed byte was
  // echoed.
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

// Compares all four flag words and every control character; line speeds are not compared.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(HiddenEcho, HidesWhatIsTypedAndPutsTheTerminalBack) {
  PseudoTerminal terminal;
  const termios found = terminal.settings();
  ReadingChild child(terminal.slave(), 2, hiddenLine);

  // Typing before the guard switched echo off would echo the keys and fail the empty-output check.
  ASSERT_TRUE(waitForEchoOff(terminal));
  typeKeys(terminal, "  pass word \n");
  typeKeys(terminal, "second\n");

  // Leading and trailing blanks are kept in the line.
  EXPECT_EQ((std::vector<std::string>{"L  pass word ", "Lsecond"}), child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_EQ("", terminalOutput(terminal)) << "the typed text was echoed";
  EXPECT_TRUE(terminal.echoOn());
  EXPECT_TRUE(sameSettings(found, terminal.settings()));
}

TEST(HiddenEcho, LeavesEchoOffWhenItWasOff) {
  PseudoTerminal terminal;
  // Echo is off before the guard, and after it still off: the guard writes back the settings it
  // found rather than switching echo on.
  terminal.setEcho(false);
  ReadingChild child(terminal.slave(), 1, hiddenLine);
  typeKeys(terminal, "secret\n");

  EXPECT_EQ(std::vector<std::string>{"Lsecret"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_FALSE(terminal.echoOn());
}

// The handlers exist only while the echo is hidden: before and after, the
// program's own dispositions hold.
int defaultDispositionsBack() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    // Returns 3 when any of the four signals has a disposition other than SIG_DFL, 0 otherwise.
    if (current.sa_handler != SIG_DFL)
      return 3;
  }
  return 0;
}

TEST(HiddenEcho, RestoresTheTerminalWhenAnExceptionLeavesItsScope) {
  PseudoTerminal terminal;
  const termios found = terminal.settings();
  ReadingChild child(
      terminal.slave(), 1, hiddenLine,
      [] { std::cin.exceptions(std::ios::failbit | std::ios::badbit); }, defaultDispositionsBack);

  ASSERT_TRUE(waitForEchoOff(terminal));
  // VEOF at the start of a line makes getline fail; with failbit exceptions set in the child, this
  // is reported as "X".
  typeKeys(terminal, std::string(1, static_cast<char>(found.c_cc[VEOF])));

  EXPECT_EQ(std::vector<std::string>{"X"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(sameSettings(found, terminal.settings()));
}

class HiddenEchoInterrupted : public testing::TestWithParam<int> {};

TEST_P(HiddenEchoInterrupted, RestoresTheTerminalAndEndsBySignal) {
  const int signalNumber = GetParam();
  PseudoTerminal terminal;
  const termios found = terminal.settings();
  ReadingChild child(terminal.slave(), 1, hiddenLine);

  ASSERT_TRUE(waitForEchoOff(terminal));
  // The signal arrives while the child waits in getline; it must still end by that signal, after
  // its handler put back the settings.
  kill(child.pid(), signalNumber);

  const int status = child.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
  EXPECT_TRUE(child.results().empty());
  EXPECT_TRUE(terminal.echoOn());
  EXPECT_TRUE(sameSettings(found, terminal.settings()));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, HiddenEchoInterrupted,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& info) {
                           // sigabbrev_np gives the signal's short name, such as INT, for the test
                           // name.
                           return std::string(sigabbrev_np(info.param));
                         });

// A signal the program ignores (as under nohup) must not end it at the prompt.
TEST(HiddenEcho, IgnoredSignalsStayIgnored) {
  PseudoTerminal terminal;
  ReadingChild child(
      terminal.slave(), 1, hiddenLine, [] { signal(SIGHUP, SIG_IGN); },
      [] {
        struct sigaction current {};
        sigaction(SIGHUP, nullptr, &current);
        return current.sa_handler == SIG_IGN ? 0 : 3;
      });

  ASSERT_TRUE(waitForEchoOff(terminal));
  kill(child.pid(), SIGHUP);
  typeKeys(terminal, "still here\n");

  EXPECT_EQ(std::vector<std::string>{"Lstill here"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(terminal.echoOn());
}

// Standard input from a pipe: lines are read just the same, and the
// program's signal dispositions are its own throughout.
TEST(HiddenEcho, ChangesNothingWhenStandardInputIsNoTerminal) {
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  // Both lines, 14 bytes, are written before the writer closes, so the third read finds end of
  // input and gives "E".
  ASSERT_EQ(14, write(pipeEnds[1], "secret\nsecond\n", 14));
  close(pipeEnds[1]);
  ReadingChild child(pipeEnds[0], 3, hiddenLine, {}, defaultDispositionsBack);
  // The parent's copy of the read end is closed once the child holds it.
  close(pipeEnds[0]);

  EXPECT_EQ((std::vector<std::string>{"Lsecret", "Lsecond", "E"}), child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
}

}  // namespace
