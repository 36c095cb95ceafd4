// End-to-end tests of output that cannot be written, in all nine programs:
// when the reader of standard output has gone (a closed pipe, as after
// "| head -1") a program ends quietly by SIGPIPE, as shell tools do; when
// the output is lost otherwise (a full device) it says so and ends with
// status 1, also when its one call succeeded; a command whose call made its
// change says that the change was made.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;

const char* const kWriteError = "error while writing to standard output.\n";
const char* const kWriteErrorAfterChange =
    "error while writing to standard output (the change was made).\n";

// Runs program with standard output on a pipe that has no reader (its read
// end closed before the program starts, so every write fails with EPIPE),
// standard input from /dev/null and standard error captured.
ProcessResult runWithoutReader(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const e2e::Environment& environment) {
  const e2e::detail::ChildExec exec(e2e::detail::resolveProgram(program), arguments,
                                    e2e::detail::environmentStrings(environment));
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  close(out[0]);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t child = fork();
  if (child < 0)
    throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    exec.run();
  }
  close(input);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{err[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
      break;
    char buffer[4096];
    const ssize_t n = read(err[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    result.err.append(buffer, static_cast<size_t>(n));
  }
  close(err[0]);
  result.timedOut = !e2e::detail::waitForExit(child, deadline, result);
  return result;
}

// A run of one program that succeeds against the demonstration database
// and writes to standard output.
struct Run {
  std::string program;
  std::vector<std::string> arguments;
  std::string method;  // the call that must still have been made
  bool changes;        // whether the call changes the database
};

void PrintTo(const Run& run, std::ostream* out) {
  *out << run.program;
}

const Run kRuns[] = {
    {"VTRXgetToken", {"127.0.0.1", "CORP\\boss", "quietcloak"}, "vx:logon", false},
    {"VTRXuserList", {"-U"}, "cli:getUsers", false},
    {"VTRXaddUser", {"newuser", "secret", "-g", "Users"}, "cli:addUser", true},
    {"VTRXpasswd", {"demo2", "n3w pass"}, "cli:setUserPassword", true},
    {"VTRXaddGroup", {"group1"}, "cli:addGroup", true},
    {"VTRXgpasswd", {"-a", "guest", "Users"}, "cli:addUserToGroup", true},
    {"VTRXusermod", {"-L", "demo1"}, "cli:enableUser", true},
    {"VTRXdelUser", {"demo2"}, "cli:delUser", true},
    {"VTRXdelGroup", {"Admins"}, "cli:delGroup", true},
};

class LostOutputTest : public e2e::SeededServerTest, public testing::WithParamInterface<Run> {
 protected:
  // The run's arguments, and what makes the program reach the server.
  std::vector<std::string> arguments() const {
    std::vector<std::string> all = GetParam().arguments;
    if (GetParam().program == "VTRXgetToken") {
      all.insert(all.end(), {"--cafile", caFile(), "-o", std::to_string(port())});
    }
    return all;
  }
  e2e::Environment environment() const {
    return GetParam().program == "VTRXgetToken" ? e2e::Environment{} : cliEnvironment();
  }
};

TEST_P(LostOutputTest, AGoneReaderEndsTheProgramQuietlyBySigpipe) {
  const ProcessResult r =
      runWithoutReader(e2e::programPath(GetParam().program), arguments(), environment());
  EXPECT_EQ(SIGPIPE, r.signal) << r.describe();
  EXPECT_EQ("", r.err);
  EXPECT_EQ(1u, server().calls().callsTo(GetParam().method).size());
}

TEST_P(LostOutputTest, AFullDeviceIsAFailedRun) {
  std::vector<std::string> shellArguments{"-c", "exec \"$0\" \"$@\" >/dev/full",
                                          e2e::programPath(GetParam().program)};
  for (const std::string& argument : arguments())
    shellArguments.push_back(argument);
  const ProcessResult r = e2e::runProgram("/bin/sh", shellArguments, environment());
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(GetParam().changes ? kWriteErrorAfterChange : kWriteError, r.err);
  EXPECT_EQ(1u, server().calls().callsTo(GetParam().method).size());
}

// Help and version are output too.
TEST_P(LostOutputTest, HelpThatCannotBeWrittenIsAFailure) {
  for (const char* option : {"-h", "-v"}) {
    const ProcessResult gone = runWithoutReader(e2e::programPath(GetParam().program), {option}, {});
    EXPECT_EQ(SIGPIPE, gone.signal) << option << gone.describe();
    const ProcessResult full = e2e::runProgram(
        "/bin/sh",
        {"-c", "exec \"$0\" \"$@\" >/dev/full", e2e::programPath(GetParam().program), option});
    EXPECT_TRUE(full.exitedWith(1)) << option << full.describe();
    EXPECT_EQ(kWriteError, full.err) << option;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, LostOutputTest, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<Run>& info) {
                           return info.param.program;
                         });

// The message after a change is for a change that was made: a command the
// server refused says only why, whatever became of its output.
using RefusedChangeTest = e2e::ServerTest;

TEST_F(RefusedChangeTest, AFullDeviceAfterARefusalSaysNothingOfAChange) {
  server().database().seedDemo();
  for (const ::Run& command : kRuns) {
    if (!command.changes)
      continue;
    server().misbehave(command.method, testserver::Misbehaviour::error(5, "refused"));
    std::vector<std::string> shellArguments{"-c", "exec \"$0\" \"$@\" >/dev/full",
                                            e2e::programPath(command.program)};
    shellArguments.insert(shellArguments.end(), command.arguments.begin(), command.arguments.end());
    const ProcessResult r = e2e::runProgram("/bin/sh", shellArguments, cliEnvironment());
    EXPECT_TRUE(r.exitedWith(1)) << command.program << r.describe();
    EXPECT_EQ(std::string::npos, r.err.find("the change was made")) << command.program << r.err;
    EXPECT_NE(std::string::npos, r.err.find("refused'!")) << command.program << r.err;
  }
}

// The case as a shell user meets it: a long listing piped into head.
using HeadTest = e2e::ServerTest;

TEST_F(HeadTest, ListingIntoHeadEndsBySigpipe) {
  // More than a pipe holds, so the listing is still being written when
  // head has taken its line and gone.
  server().database().seedNumberedUsers(20000);
  const ProcessResult r = e2e::runProgram(
      "bash",
      {"-c", "\"$0\" -U | head -1; exit \"${PIPESTATUS[0]}\"", e2e::programPath("VTRXuserList")},
      cliEnvironment());
  EXPECT_TRUE(r.exitedWith(128 + SIGPIPE)) << r.describe();
  EXPECT_EQ("user000001\n", r.out);
  EXPECT_EQ("", r.err);
}

}  // namespace
