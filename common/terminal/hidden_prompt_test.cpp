#include "common/terminal/hidden_prompt.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support/pseudo_terminal.h"

namespace {

using test_support::StdinReplacement;

struct PromptRun {
  std::string out;
  std::string answer;  // "L" and the line, "E", "T" or "C"
  std::string rest;    // what the prompt left of the input
};

// Runs promptHiddenLine with `typed` as standard input and a limit of 8
// bytes. The descriptor of standard input is /dev/null meanwhile (no
// terminal), so the echo switch never touches the terminal the tests run in.
PromptRun runPrompt(const std::string& typed) {
  const int devNull = open("/dev/null", O_RDONLY);
  StdinReplacement noTerminal(devNull);
  close(devNull);

  std::istringstream in(typed);
  std::ostringstream out;
  std::streambuf* const savedIn = std::cin.rdbuf(in.rdbuf());
  const LineRead answer = promptHiddenLine(out, "Secret:", 8);
  std::cin.rdbuf(savedIn);
  std::cin.clear();
  PromptRun run;
  run.out = out.str();
  run.answer = answer.isLine()                                  ? "L" + answer.text
               : answer.outcome == LineRead::Outcome::kTooLong  ? "T"
               : answer.outcome == LineRead::Outcome::kMayBeCut ? "C"
                                                                : "E";
  std::getline(in, run.rest, '\0');
  return run;
}

// The prompt is written once and its line ended once, whatever the answer;
// empty lines are no answer, and the line after the answer stays unread.
TEST(PromptHiddenLine, AnswersWithTheFirstLineThatIsNotEmpty) {
  struct Case {
    const char* typed;
    const char* answer;
    const char* rest;
  } const cases[] = {
      {"secret\nnext\n", "Lsecret", "next\n"},
      {"\n\r\n\nsecret\n", "Lsecret", ""},
      {" \n", "L ", ""},
      {"12345678\n", "L12345678", ""},
      {"\n123456789\nnext\n", "T", "\nnext\n"},
      {"\n\n", "E", ""},
      {"", "E", ""},
  };
  for (const Case& c : cases) {
    const PromptRun run = runPrompt(c.typed);
    EXPECT_EQ("Secret:\n", run.out) << c.typed;
    EXPECT_EQ(c.answer, run.answer) << c.typed;
    EXPECT_EQ(c.rest, run.rest) << c.typed;
  }
}

}  // namespace
