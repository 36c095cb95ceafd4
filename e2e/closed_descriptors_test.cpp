// Programs started with a standard descriptor closed (`<&-`, `>&-`, `2>&-`),
// as cron jobs and some service managers start them, end to end: what each
// of the nine programs opens (its connection, its time limit's timer) never
// stands in for its input or output. With standard input closed a program
// reads it as ended, as on /dev/null (one that prompts for a password ends
// at the prompt); writing to a closed output fails as it always did.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "test_support/loopback_port.h"

namespace {

using e2e::ProcessResult;
using e2e::ProgramRun;
using e2e::StandardStart;

const std::string kEnded = "no password entered: standard input ended at the password prompt!\n";

// The first run of each program, password given, and each run that prompts
// for the password.
std::vector<ProgramRun> runsWithAndWithoutPrompt() {
  std::vector<ProgramRun> runs = e2e::onePerProgram();
  for (const ProgramRun& prompted : e2e::promptedRuns()) {
    runs.push_back(prompted);
  }
  return runs;
}

const char* streamName(int descriptor) {
  const char* const names[] = {"standard input", "standard output", "standard error"};
  return names[descriptor];
}

class ClosedDescriptorTest : public e2e::ServerTest,
                             public testing::WithParamInterface<ProgramRun> {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  }

  // The run on a fresh demonstration database, its token's session "s1",
  // with descriptor started as start says.
  ProcessResult runFresh(int descriptor, StandardStart start) {
    server().database().clear();
    server().database().seedDemo();
    server().calls().clear();
    server().accounts().queueSession("s1");
    return runWithDescriptor(GetParam(), descriptor, start);
  }
};

TEST_P(ClosedDescriptorTest, ReadsAClosedInputAsEndedAndFailsToWriteToAClosedOutputAsBefore) {
  const ProgramRun& run = GetParam();
  const std::string token = e2e::makeToken("127.0.0.1", port(), "s1");

  // Standard input closed reads as ended, as on /dev/null.
  {
    const ProcessResult onNull = runFresh(STDIN_FILENO, StandardStart::kNullDevice);
    const ProcessResult closed = runFresh(STDIN_FILENO, StandardStart::kClosed);
    std::string out = e2e::filled(run.out, "{token}", token);
    std::string err = run.err;
    int status = 0;
    if (!run.input.empty()) {
      // The prompt goes where the run shows it, and the input has ended.
      const bool promptOnError = run.err.rfind("Password:", 0) == 0;
      out = promptOnError ? "" : "Password:\n";
      err = (promptOnError ? "Password:\n" : "") + kEnded;
      status = 1;
      EXPECT_TRUE(server().calls().callsTo(run.method).empty()) << "nothing sent";
    } else if (run.done) {
      EXPECT_TRUE(run.done(server().database())) << "the change is made";
    }
    EXPECT_TRUE(closed.exitedWith(status)) << closed.describe();
    EXPECT_EQ(out, closed.out);
    EXPECT_EQ(err, closed.err);
    EXPECT_TRUE(onNull.exitedWith(status)) << "on /dev/null\n" << onNull.describe();
    EXPECT_EQ(out, onNull.out) << "on /dev/null";
    EXPECT_EQ(err, onNull.err) << "on /dev/null";
  }

  // A closed output is never taken by what the program opens: writing there
  // fails as on a descriptor open for reading only (`1</dev/null`), the
  // failure is reported as it always was, and the change is made all the
  // same.
  for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
    const std::string what = std::string(streamName(descriptor)) + " closed";
    const ProcessResult readOnly = runFresh(descriptor, StandardStart::kReadOnlyNullDevice);
    const ProcessResult closed = runFresh(descriptor, StandardStart::kClosed);
    if (run.done) {
      EXPECT_TRUE(run.done(server().database())) << what << ": the change is made";
    }
    EXPECT_EQ(readOnly.describe(), closed.describe()) << what;
    if (descriptor == STDERR_FILENO) {
      EXPECT_EQ("", closed.err) << what;
      continue;
    }
    EXPECT_EQ("", closed.out) << what;
    const bool printsToOutput = !e2e::filled(run.out, "{token}", token).empty();
    EXPECT_TRUE(closed.exitedWith(printsToOutput ? 1 : 0)) << what << "\n" << closed.describe();
    if (printsToOutput) {
      EXPECT_NE(std::string::npos, closed.err.find("error while writing to standard output"))
          << what << "\n" << closed.err;
    }
  }
}

// A failure line that standard error cannot take (a full disk, a
// descriptor open for reading only) is lost, and the program ends all the
// same, with the failure's status: no signal, no crash.
TEST_P(ClosedDescriptorTest, AFailureLineThatStandardErrorRefusesIsLostAndTheStatusKept) {
  const test_support::LoopbackPort refusing;
  const Reach reach = reaching(GetParam(), "127.0.0.1", refusing.port());
  for (const char* redirection : {"2>/dev/full", "2</dev/null"}) {
    std::vector<std::string> arguments = {"-c", std::string("exec \"$0\" \"$@\" ") + redirection,
                                          e2e::programPath(GetParam().program)};
    arguments.insert(arguments.end(), reach.arguments.begin(), reach.arguments.end());
    const ProcessResult r = e2e::runProgram("/bin/sh", arguments, reach.environment);
    EXPECT_TRUE(r.exitedWith(1)) << redirection << "\n" << r.describe();
    EXPECT_EQ("", r.out) << redirection;
  }
}

// With /dev/null replaced by something that cannot be opened (a socket,
// bound over it in a mount namespace of the program's own), a program that
// starts with a standard descriptor closed says so and ends before anything
// else: it neither reads, writes nor contacts a server.
TEST_P(ClosedDescriptorTest, EndsWhenDevNullCannotTakeTheClosedDescriptorsPlace) {
  if (!e2e::runProgram("unshare", {"-m", "true"}).exitedWith(0)) {
    GTEST_SKIP() << "no mount namespace of its own for a program here";
  }
  const std::string socketPath = temporaryFolder() + "/null.socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(0, bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));

  const ProgramRun& run = GetParam();
  const Reach reach = reaching(run, "127.0.0.1", port());
  e2e::Environment environment = reach.environment;
  environment["NULL_STAND_IN"] = socketPath;
  const char* const closings[] = {"<&-", ">&-", "2>&-"};
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    std::vector<std::string> arguments = {
        "-m", "sh", "-c",
        std::string("mount --bind \"$NULL_STAND_IN\" /dev/null && exec \"$0\" \"$@\" ") +
            closings[descriptor],
        e2e::programPath(run.program)};
    arguments.insert(arguments.end(), reach.arguments.begin(), reach.arguments.end());
    const ProcessResult r = e2e::runProgram("unshare", arguments, environment, run.input);
    EXPECT_TRUE(r.exitedWith(1)) << closings[descriptor] << "\n" << r.describe();
    EXPECT_EQ("", r.out) << closings[descriptor];
    EXPECT_EQ(descriptor == STDERR_FILENO
                  ? ""
                  : std::string(streamName(descriptor)) +
                        " is closed and '/dev/null' cannot be put in its place: No such device "
                        "or address\n",
              r.err)
        << closings[descriptor];
  }
  close(listener);
  EXPECT_TRUE(server().calls().calls().empty()) << "no server contacted";
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedDescriptorTest,
                         testing::ValuesIn(runsWithAndWithoutPrompt()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.label;
                         });

}  // namespace
