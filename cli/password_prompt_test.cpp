#include "cli/password_prompt.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support/pseudo_terminal.h"

namespace {

using test_support::StdinReplacement;

// Runs promptPassword with `typed` as standard input and captures what it
// writes. The descriptor of standard input is /dev/null meanwhile, so the
// echo switch never touches the terminal the tests run in.
struct PromptRun {
  bool confirmed = false;
  std::string password;
  std::string out;
  std::string err;
};

PromptRun runPrompt(const std::string& typed) {
  const int devNull = open("/dev/null", O_RDONLY);
  StdinReplacement noTerminal(devNull);
  close(devNull);

  std::istringstream in(typed);
  std::ostringstream out, err;
  std::streambuf* const savedIn = std::cin.rdbuf(in.rdbuf());
  std::streambuf* const savedOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const savedErr = std::cerr.rdbuf(err.rdbuf());
  PromptRun run;
  run.password = "untouched";
  run.confirmed = promptPassword(run.password);
  std::cin.rdbuf(savedIn);
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  std::cin.clear();
  run.out = out.str();
  run.err = err.str();
  return run;
}

const std::string kRound = "Password:\nRetype Password:\n";
const std::string kMismatch = "Entered passwords do not match!\n";
const std::string kEnded = "no password entered: standard input ended at the password prompt!\n";
const std::string kEndedAfterMismatch =
    "no password entered: standard input ended at the password prompt after passwords that did "
    "not match!\n";

TEST(PromptPassword, ConfirmedEntries) {
  struct Case {
    const char* typed;
    const char* password;
    std::string out;
  } const cases[] = {
      {"secret\nsecret\n", "secret", kRound},
      // The whole line is the password: blanks inside and around it count.
      {" pass word \n pass word \n", " pass word ", kRound},
      {"pass word\npass word", "pass word", kRound},
      {"secret\r\nsecret\r\n", "secret", kRound},
      // Enter alone is no answer: empty lines are skipped at both prompts.
      {"\n\nsecret\n\r\n\nsecret\n", "secret", kRound},
      {"one\ntwo\nthree\nthree\n", "three", kRound + kMismatch + kRound},
      {"a\nb\nc\nd\ne\ne\n", "e", kRound + kMismatch + kRound + kMismatch + kRound},
      // Only the first line of each entry counts: a second word does not
      // answer the retype prompt.
      {"two words\ntwo words\n", "two words", kRound},
  };
  for (const Case& c : cases) {
    const PromptRun run = runPrompt(c.typed);
    EXPECT_TRUE(run.confirmed) << c.typed;
    EXPECT_EQ(c.password, run.password) << c.typed;
    EXPECT_EQ(c.out, run.out) << c.typed;
    EXPECT_EQ("", run.err) << c.typed;
  }
}

TEST(PromptPassword, EndOfInputBeforeBothEntriesGivesNoPassword) {
  struct Case {
    const char* typed;
    std::string out;
    std::string err = kEnded;
  } const cases[] = {
      {"", "Password:\n"},
      // Only empty lines: no password, never an empty one.
      {"\n\n", "Password:\n"},
      {"secret\n\r\n\n", kRound},
      {"secret\n", kRound},
      {"secret", kRound},
      // After a mismatch the line says so: a script that sends standard
      // output elsewhere sees only this line.
      {"one\ntwo\n", kRound + kMismatch + "Password:\n", kEndedAfterMismatch},
      {"one\ntwo\nthree\n", kRound + kMismatch + kRound, kEndedAfterMismatch},
      {"a\nb\nc\nd\n\n", kRound + kMismatch + kRound + kMismatch + "Password:\n",
       kEndedAfterMismatch},
  };
  for (const Case& c : cases) {
    const PromptRun run = runPrompt(c.typed);
    EXPECT_FALSE(run.confirmed) << c.typed;
    EXPECT_EQ("untouched", run.password) << c.typed;
    EXPECT_EQ(c.out, run.out) << c.typed;
    EXPECT_EQ(c.err, run.err) << c.typed;
  }
}

const std::string kTooLong =
    "password refused: the line entered at the password prompt is longer than 4096 bytes!\n";

// A line of n bytes.
std::string bytes(size_t n) {
  return std::string(n, 'x');
}

TEST(PromptPassword, EntriesOfAtMost4096BytesAreTaken) {
  const std::string longest = bytes(4096);
  for (const std::string& typed : {longest + "\n" + longest + "\n",
                                   longest + "\r\n" + longest + "\r\n", longest + "\n" + longest}) {
    const PromptRun run = runPrompt(typed);
    EXPECT_TRUE(run.confirmed);
    EXPECT_EQ(longest, run.password);
    EXPECT_EQ(kRound, run.out);
    EXPECT_EQ("", run.err);
  }
}

// A longer line at either prompt ends the prompting, whatever comes after
// it: the lines after it are never read as an answer.
TEST(PromptPassword, ALongerEntryGivesNoPassword) {
  const std::string tooLong = bytes(4097);
  struct Case {
    std::string typed;
    std::string out;
  } const cases[] = {
      {tooLong + "\nsecret\nsecret\n", "Password:\n"},
      {"\n\n" + tooLong + "\r\nsecret\nsecret\n", "Password:\n"},
      {tooLong, "Password:\n"},
      {"secret\n" + tooLong + "\nsecret\nsecret\n", kRound},
      {"secret\n\r\n" + tooLong + "\nsecret\n", kRound},
      {"one\ntwo\nsecret\n" + tooLong + "\nsecret\nsecret\n", kRound + kMismatch + kRound},
  };
  for (const Case& c : cases) {
    const PromptRun run = runPrompt(c.typed);
    EXPECT_FALSE(run.confirmed) << c.typed.size() << " bytes";
    EXPECT_EQ("untouched", run.password);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(kTooLong, run.err);
  }
}

}  // namespace
