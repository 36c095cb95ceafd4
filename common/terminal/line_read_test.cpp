#include "common/terminal/line_read.h"

#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/terminal/hidden_echo.h"
#include "test_support/pseudo_terminal.h"
#include "test_support/reading_child.h"

namespace {

using test_support::exitedWith;
using test_support::kReadingChildTimeoutMs;
using test_support::PseudoTerminal;
using test_support::ReadingChild;
using test_support::typeKeys;
using test_support::waitForEchoOff;

// The limit the password prompts give the read.
constexpr std::size_t kLimit = 4096;

// A line read as the prompts read it, with the echo off: "L" and the line,
// "E" for end of input, "T" for a line too long, "C" for a line the terminal
// may have cut.
std::string readLine() {
  HiddenEcho hidden;
  const LineRead line = readStdinLine(kLimit);
  switch (line.outcome) {
    case LineRead::Outcome::kLine:
      return "L" + line.text;
    case LineRead::Outcome::kTooLong:
      return "T";
    case LineRead::Outcome::kMayBeCut:
      return "C";
    case LineRead::Outcome::kInputEnded:
      break;
  }
  return "E";
}

TEST(ReadStdinLine, ReportsEndOfInputOnATerminal) {
  PseudoTerminal terminal;
  ReadingChild child(terminal.slave(), 1, readLine);

  ASSERT_TRUE(waitForEchoOff(terminal));
  typeKeys(terminal, std::string(1, static_cast<char>(terminal.settings().c_cc[VEOF])));

  EXPECT_EQ(std::vector<std::string>{"E"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(terminal.echoOn());
}

// The results of `reads` reads from a pipe that holds input and then ends,
// as standard input.
std::vector<std::string> resultsFromAPipe(const std::string& input, size_t reads) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const ssize_t written = write(pipeEnds[1], input.data(), input.size());
  EXPECT_EQ(static_cast<ssize_t>(input.size()), written);
  close(pipeEnds[1]);
  ReadingChild child(pipeEnds[0], static_cast<int>(reads), readLine);
  close(pipeEnds[0]);
  std::vector<std::string> results = child.results();
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  return results;
}

// Standard input from a pipe or a file: the same lines, no terminal involved.
TEST(ReadStdinLine, ReadsLinesFromAPipe) {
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

// At most the limit (4096 bytes) before the line end; a line longer than
// that is refused, and its first byte past the limit is the last byte read:
// the next read starts right after it.
TEST(ReadStdinLine, TakesLinesOfAtMostTheLimit) {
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
TEST(ReadStdinLine, RefusesALineThatATerminalMayHaveCut) {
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
    ReadingChild child(terminal.slave(), 1, readLine);
    ASSERT_TRUE(waitForEchoOff(terminal));
    typeKeys(terminal, c.typed);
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
  if (poll(&waitFor, 1, kReadingChildTimeoutMs) != 1)
    return "(nothing within the time)";
  char buffer[256];
  const ssize_t n = read(terminal.slave(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "(end of input)";
}

// What follows a line that the terminal may have cut (a pasted confirmation,
// say) is discarded, so that no password reaches the shell as a command.
TEST(ReadStdinLine, DiscardsWhatWasTypedAfterALineThatATerminalMayHaveCut) {
  PseudoTerminal terminal;
  ReadingChild child(terminal.slave(), 1, readLine);
  ASSERT_TRUE(waitForEchoOff(terminal));
  typeKeys(terminal, bytes(5000) + "\nthe retyped password\n");

  EXPECT_EQ(std::vector<std::string>{"C"}, child.results());
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  EXPECT_TRUE(terminal.echoOn());
  typeKeys(terminal, "typed afterwards\n");
  EXPECT_EQ("typed afterwards\n", nextTerminalLine(terminal));
}

// Everything that the terminal holds for the next program that reads it,
// the line in the making included; the terminal is left byte by byte.
std::string inputLeftOn(const PseudoTerminal& terminal) {
  termios byteByByte = terminal.settings();
  byteByByte.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  byteByByte.c_cc[VMIN] = 0;
  byteByByte.c_cc[VTIME] = 0;
  tcsetattr(terminal.slave(), TCSANOW, &byteByByte);
  std::string left;
  char buffer[4096];
  ssize_t n;
  while ((n = read(terminal.slave(), buffer, sizeof buffer)) > 0) {
    left.append(buffer, static_cast<size_t>(n));
  }
  return left;
}

// A paste of a password and its confirmation, each a line that the terminal
// may have cut, reaches the terminal in pieces: its rest arrives only once
// the cut line has been taken off. None of it is left once the read has
// ended, however long the paste, whether its last line has a line end or
// not.
TEST(ReadStdinLine, LeavesNothingOfALongPasteOnTheTerminal) {
  const std::string pastes[] = {
      bytes(4095) + "\n" + bytes(4095) + "\n",
      bytes(8000) + "\n" + bytes(8000) + "\n",
      bytes(8000) + "\n" + bytes(8000) + "\n" + bytes(8000),
      bytes(4095) + "\nsecond-line\n",
  };
  for (const std::string& paste : pastes) {
    PseudoTerminal terminal;
    ReadingChild child(terminal.slave(), 1, readLine);
    ASSERT_TRUE(waitForEchoOff(terminal));
    typeKeys(terminal, paste);
    EXPECT_EQ(std::vector<std::string>{"C"}, child.results());
    EXPECT_TRUE(exitedWith(child.wait(), 0));
    EXPECT_TRUE((terminal.settings().c_lflag & ICANON) != 0) << "the terminal is put back";
    EXPECT_EQ(0u, inputLeftOn(terminal).size()) << paste.size() << " bytes pasted";
  }
}

}  // namespace
