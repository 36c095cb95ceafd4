// End-to-end tests of the password prompt of VTRXaddUser and VTRXpasswd:
// the programs run against the test server with standard input from a pipe
// and on a pseudo-terminal, where the echo must be off while a password is
// typed and back on afterwards. Then the bound on the line at each prompt
// of the three programs that prompt, VTRXgetToken's included, through a pipe
// and on a terminal, which cuts a long line.
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using e2e::ProgramRun;
using testserver::Misbehaviour;
using testserver::RecordedCall;

// A program that asks for the password when none is given.
struct Prompting {
  std::string program;
  std::vector<std::string> arguments;  // without a password
  std::string method;
  std::string passwordArgument;  // where the call carries the password
  std::string succeeded;
};

const Prompting kPromptingPrograms[] = {
    {"VTRXaddUser",
     {"newuser"},
     "cli:addUser",
     "user.password",
     "user 'newuser' successfully added!\n"},
    {"VTRXpasswd",
     {"demo1"},
     "cli:setUserPassword",
     "password",
     "set password for user 'demo1' successfully.\n"},
};

void PrintTo(const Prompting& prompting, std::ostream* out) {
  *out << prompting.program;
}

const std::string kRound = "Password:\nRetype Password:\n";
const std::string kMismatch = "Entered passwords do not match!\n";
const std::string kEnded = "no password entered: standard input ended at the password prompt!\n";
const std::string kEndedAfterMismatch =
    "no password entered: standard input ended at the password prompt after passwords that did "
    "not match!\n";

// text as a terminal shows it: each line end "\r\n".
std::string onTerminal(const std::string& text) {
  return e2e::filled(text, "\n", "\r\n");
}

class PasswordPromptTest : public e2e::ServerTest, public testing::WithParamInterface<Prompting> {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
  }

  ProcessResult runWithInput(const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return run(GetParam().program, arguments, cliEnvironment(), input);
  }

  std::vector<RecordedCall> passwordCalls() { return server().calls().callsTo(GetParam().method); }
};

TEST_P(PasswordPromptTest, ReadsWholeLinesFromAPipe) {
  const Prompting& p = GetParam();
  const struct Case {
    std::string input;
    std::vector<std::string> extra;
    std::string password;
    std::string prompts;
  } cases[] = {
      {"se cret\nse cret\n", {}, "se cret", kRound},
      {" padded \n padded \r\n", {}, " padded ", kRound},
      // Enter alone is no answer at either prompt.
      {"\n\nse cret\n\r\nse cret\n", {}, "se cret", kRound},
      {"one\ntwo\nthree\nthree\n", {}, "three", kRound + kMismatch + kRound},
      // An empty password option counts as none.
      {"pw\npw\n", {"-p", ""}, "pw", kRound},
  };
  for (const Case& c : cases) {
    server().calls().clear();
    server().database().delUser("newuser");
    const ProcessResult r = runWithInput(c.input, c.extra);
    ASSERT_TRUE(r.exitedWith(0)) << c.input << r.describe();
    EXPECT_EQ(c.prompts + p.succeeded, r.out);
    EXPECT_EQ("", r.err);
    const std::vector<RecordedCall> calls = passwordCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(c.password, calls[0].argument(p.passwordArgument));
  }
}

// An empty or closed standard input never sets an empty password.
TEST_P(PasswordPromptTest, EndOfInputBeforeConfirmationSendsNothing) {
  const struct Case {
    std::string input;
    std::string prompts;
    std::string err = kEnded;
  } cases[] = {
      {"", "Password:\n"},
      {"\n\n", "Password:\n"},
      {"secret\n", kRound},
      // Standard error alone tells a script whose standard output goes
      // elsewhere why.
      {"one\ntwo\n", kRound + kMismatch + "Password:\n", kEndedAfterMismatch},
      {"one\ntwo\nthree\n", kRound + kMismatch + kRound, kEndedAfterMismatch},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runWithInput(c.input);
    EXPECT_TRUE(r.exitedWith(1)) << c.input << r.describe();
    EXPECT_EQ(c.prompts, r.out);
    EXPECT_EQ(c.err, r.err);
  }
  EXPECT_TRUE(passwordCalls().empty());
  EXPECT_FALSE(server().database().storedUser("newuser").has_value());
}

TEST_P(PasswordPromptTest, AGivenPasswordIsUsedWithoutPrompt) {
  const ProcessResult r = runWithInput("typed\ntyped\n", {"-p", "given"});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(GetParam().succeeded, r.out);
  EXPECT_EQ("given", passwordCalls().at(0).argument(GetParam().passwordArgument));
}

// No password is asked for when the server cannot take it.
TEST_P(PasswordPromptTest, NoPromptBeforeTheCapabilityCheckPassed) {
  server().misbehave("cli:getVersion", Misbehaviour::versionNotOne());
  const ProcessResult r = runWithInput("secret\nsecret\n");
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("", r.out);
  EXPECT_EQ("linux user management cli is not supported by the server\n", r.err);
}

TEST_P(PasswordPromptTest, PromptsOnATerminalWithEchoOff) {
  const Prompting& p = GetParam();
  e2e::TerminalProgram terminal(e2e::programPath(p.program), p.arguments, cliEnvironment());

  ASSERT_TRUE(terminal.waitForOutput("Password:")) << terminal.output();
  ASSERT_TRUE(terminal.waitForEcho(false)) << "echo stays on at the prompt";
  terminal.writeLine("one secret");
  ASSERT_TRUE(terminal.waitForOutput("Retype Password:")) << terminal.output();
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.writeLine("other");
  ASSERT_TRUE(
      terminal.waitForOutput("Retype Password:\r\nEntered passwords do not match!\r\nPassword:"))
      << terminal.output();
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.writeLine("one secret");
  ASSERT_TRUE(
      terminal.waitForOutput("Retype Password:\r\nEntered passwords do not match!\r\n"
                             "Password:\r\nRetype Password:"));
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.writeLine("one secret");

  const ProcessResult r = terminal.wait();
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(
      "Password:\r\nRetype Password:\r\nEntered passwords do not match!\r\n"
      "Password:\r\nRetype Password:\r\n" +
          p.succeeded.substr(0, p.succeeded.size() - 1) + "\r\n",
      r.out)
      << "a typed password was echoed";
  EXPECT_TRUE(terminal.echoOn()) << "echo left off";
  EXPECT_EQ("one secret", passwordCalls().at(0).argument(p.passwordArgument));
}

// Pressing Enter twice at the prompt sets no empty password: both prompts
// wait for a line that holds text, and show themselves again on a new line
// after each empty one, so that the user sees the line was taken.
TEST_P(PasswordPromptTest, EnterAloneIsNoAnswerOnATerminal) {
  const Prompting& p = GetParam();
  e2e::TerminalProgram terminal(e2e::programPath(p.program), p.arguments, cliEnvironment());

  ASSERT_TRUE(terminal.waitForOutput("Password:"));
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.writeLine("");
  ASSERT_TRUE(terminal.waitForOutput("Password:\r\nPassword:")) << terminal.output();
  terminal.writeLine("");
  terminal.writeLine("pw");
  ASSERT_TRUE(terminal.waitForOutput("Retype Password:")) << terminal.output();
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.writeLine("");
  ASSERT_TRUE(terminal.waitForOutput("Retype Password:\r\nRetype Password:")) << terminal.output();
  terminal.writeLine("pw");

  const ProcessResult r = terminal.wait();
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("Password:\r\nPassword:\r\nPassword:\r\nRetype Password:\r\nRetype Password:\r\n" +
                p.succeeded.substr(0, p.succeeded.size() - 1) + "\r\n",
            r.out);
  EXPECT_TRUE(terminal.echoOn()) << "echo left off";
  EXPECT_EQ("pw", passwordCalls().at(0).argument(p.passwordArgument));
}

// On a terminal the mismatch line stands right above the prompt: the line
// of the end of input stays the same after one.
TEST_P(PasswordPromptTest, EndOfInputOnATerminalSendsNothing) {
  const Prompting& p = GetParam();
  const std::vector<std::string> typedBeforeTheEnd[] = {{"secret"}, {"one", "two", "three"}};
  for (const std::vector<std::string>& typed : typedBeforeTheEnd) {
    e2e::TerminalProgram terminal(e2e::programPath(p.program), p.arguments, cliEnvironment());
    std::string shown;
    for (size_t entry = 0; entry <= typed.size(); ++entry) {
      shown += entry % 2 == 0 ? "Password:" : "Retype Password:";
      ASSERT_TRUE(terminal.waitForOutput(shown)) << terminal.output();
      ASSERT_TRUE(terminal.waitForEcho(false));
      if (entry < typed.size()) {
        terminal.writeLine(typed[entry]);
        shown += entry % 2 == 1 ? "\r\nEntered passwords do not match!\r\n" : "\r\n";
      }
    }
    terminal.write(std::string(1, '\x04'));  // Ctrl-D, the terminal's end of input

    const ProcessResult r = terminal.wait();
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(shown + "\r\n" + onTerminal(kEnded), r.out);
    EXPECT_TRUE(terminal.echoOn());
  }
  EXPECT_TRUE(passwordCalls().empty());
}

class InterruptedPromptTest : public e2e::ServerTest,
                              public testing::WithParamInterface<std::tuple<Prompting, int>> {};

TEST_P(InterruptedPromptTest, LeavesTheEchoOnAndSendsNothing) {
  const Prompting& p = std::get<0>(GetParam());
  const int signalNumber = std::get<1>(GetParam());
  server().database().seedDemo();
  e2e::TerminalProgram terminal(e2e::programPath(p.program), p.arguments, cliEnvironment());

  ASSERT_TRUE(terminal.waitForOutput("Password:"));
  ASSERT_TRUE(terminal.waitForEcho(false));
  terminal.signal(signalNumber);

  const ProcessResult r = terminal.wait();
  EXPECT_EQ(signalNumber, r.signal) << r.describe();
  EXPECT_TRUE(terminal.echoOn()) << "echo left off after " << sigabbrev_np(signalNumber);
  EXPECT_TRUE(server().calls().callsTo(p.method).empty());
}

const std::string kTooLong =
    "password refused: the line entered at the password prompt is longer than 4096 bytes!\n";

// The runs of the program table that prompt, against a server that holds
// the demonstration users and the administrator CORP\boss.
class PromptLineLimitTest : public e2e::SeededServerTest,
                            public testing::WithParamInterface<ProgramRun> {
 protected:
  // The run with other input.
  ProcessResult runTyping(const std::string& input) {
    ProgramRun typing = GetParam();
    typing.input = input;
    return run(typing);
  }
};

// The lines of text, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// At each prompt a line of 4097 bytes ends the program with the one line
// that says so: nothing is sent, and the answers typed after it, which
// would complete the run, are not read.
TEST_P(PromptLineLimitTest, ALineLongerThan4096BytesIsRefusedAtEachPrompt) {
  const ProgramRun& p = GetParam();
  const std::vector<std::string> answers = linesOf(p.input);
  ASSERT_EQ(p.prompts.size(), answers.size());
  std::string answered, prompted;
  for (size_t refused = 0; refused < p.prompts.size(); ++refused) {
    prompted += p.prompts[refused];
    server().calls().clear();
    const ProcessResult r = runTyping(answered + std::string(4097, 'x') + "\n" + p.input);
    EXPECT_TRUE(r.exitedWith(1)) << "prompt " << refused << ": " << r.describe();
    EXPECT_EQ(p.promptsOnError ? "" : prompted, r.out);
    EXPECT_EQ((p.promptsOnError ? prompted : "") + kTooLong, r.err);
    const std::vector<RecordedCall> calls = server().calls().calls();
    ASSERT_EQ(1u, calls.size()) << "only the capability call";
    EXPECT_EQ(p.version, calls[0].messageName);
    answered += answers[refused];
  }
}

// A line of 4096 bytes, its line end "\r\n", is taken whole at each prompt.
TEST_P(PromptLineLimitTest, ALineOf4096BytesIsTaken) {
  const ProgramRun& p = GetParam();
  const std::string longest(4096, 'x');
  server().accounts().addAdministrator("CORP", "boss", longest);
  server().accounts().queueSession("s1");
  std::string input;
  for (size_t prompt = 0; prompt < p.prompts.size(); ++prompt) {
    input += longest + "\r\n";
  }
  const ProcessResult r = runTyping(input);
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(e2e::filled(p.out, "{token}", e2e::makeToken("127.0.0.1", port(), "s1")), r.out);
  EXPECT_EQ(p.err, r.err);
  const std::vector<std::pair<std::string, std::string>> sent =
      server().calls().callsTo(p.method).at(0).arguments;
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const auto& argument) {
    return argument.second == longest;
  })) << "the call carries the whole line";
}

const std::string kMayBeCut =
    "password refused: a terminal keeps at most 4095 bytes of a line, so the line entered at the "
    "password prompt may have been cut; type at most 4094 bytes, or give a longer password through "
    "a pipe (at most 4096 bytes) or with -p!\n";

// The runs of the program table that prompt, on a terminal, which keeps
// 4095 bytes of a line and drops the rest without a word.
class TerminalLineLimitTest : public e2e::SeededServerTest,
                              public testing::WithParamInterface<ProgramRun> {
 protected:
  // Runs the run on a pseudo-terminal and types each of `lines` (with
  // Enter) at its prompt, once the prompt is shown and the echo is off.
  ProcessResult typeAtPrompts(const std::vector<std::string>& lines) {
    const ProgramRun& p = GetParam();
    const Reach reach = reaching(p, "127.0.0.1", port());
    e2e::TerminalProgram terminal(e2e::programPath(p.program), reach.arguments, reach.environment);
    std::string shown;
    for (size_t prompt = 0; prompt < lines.size(); ++prompt) {
      const std::string& promptLine = p.prompts.at(prompt);
      EXPECT_TRUE(terminal.waitForOutput(shown + promptLine.substr(0, promptLine.size() - 1)))
          << terminal.output();
      EXPECT_TRUE(terminal.waitForEcho(false)) << "echo stays on at prompt " << prompt;
      terminal.writeLine(lines[prompt]);
      shown += onTerminal(promptLine);
    }
    const ProcessResult r = terminal.wait();
    EXPECT_TRUE(terminal.echoOn()) << "echo left off";
    return r;
  }
};

// A line that fills the terminal's 4095 bytes may have been cut: at each
// prompt it ends the program with the one line that says so, and nothing is
// sent (only the capability call reached the server).
TEST_P(TerminalLineLimitTest, ALineThatFillsTheTerminalIsRefusedAtEachPrompt) {
  const ProgramRun& p = GetParam();
  const std::vector<std::string> answers = linesOf(p.input);
  for (const size_t typed : {4095, 4096, 5000}) {
    std::vector<std::string> lines;
    std::string prompted;
    for (size_t refused = 0; refused < p.prompts.size(); ++refused) {
      lines.push_back(std::string(typed, 'x'));
      prompted += p.prompts[refused];
      server().calls().clear();
      const ProcessResult r = typeAtPrompts(lines);
      EXPECT_TRUE(r.exitedWith(1))
          << typed << " bytes at prompt " << refused << ": " << r.describe();
      EXPECT_EQ(onTerminal(prompted + kMayBeCut), r.out) << typed << " bytes at prompt " << refused;
      const std::vector<RecordedCall> calls = server().calls().calls();
      ASSERT_EQ(1u, calls.size()) << "only the capability call";
      EXPECT_EQ(p.version, calls[0].messageName);
      lines.back() = answers[refused].substr(0, answers[refused].size() - 1);
    }
  }
}

// A line of 4094 bytes, one short of what the terminal keeps, is taken
// whole at each prompt.
TEST_P(TerminalLineLimitTest, ALineOf4094BytesIsTaken) {
  const ProgramRun& p = GetParam();
  const std::string longest(4094, 'x');
  server().accounts().addAdministrator("CORP", "boss", longest);
  server().accounts().queueSession("s1");
  const ProcessResult r = typeAtPrompts(std::vector<std::string>(p.prompts.size(), longest));
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  const std::string out = e2e::filled(p.out, "{token}", e2e::makeToken("127.0.0.1", port(), "s1"));
  EXPECT_EQ(onTerminal(p.promptsOnError ? p.err + out : out + p.err), r.out);
  const std::vector<std::pair<std::string, std::string>> sent =
      server().calls().callsTo(p.method).at(0).arguments;
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const auto& argument) {
    return argument.second == longest;
  })) << "the call carries the whole line";
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalLineLimitTest, testing::ValuesIn(e2e::promptedRuns()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

INSTANTIATE_TEST_SUITE_P(Programs, PromptLineLimitTest, testing::ValuesIn(e2e::promptedRuns()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

INSTANTIATE_TEST_SUITE_P(Programs, PasswordPromptTest, testing::ValuesIn(kPromptingPrograms),
                         [](const testing::TestParamInfo<Prompting>& info) {
                           return info.param.program;
                         });

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPromptTest,
                         testing::Combine(testing::ValuesIn(kPromptingPrograms),
                                          testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const testing::TestParamInfo<std::tuple<Prompting, int>>& info) {
                           return std::get<0>(info.param).program + "_" +
                                  sigabbrev_np(std::get<1>(info.param));
                         });

}  // namespace
