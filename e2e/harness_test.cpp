// The harness's own process handling, shown with the shell: captured
// streams and status, the cleared environment, the timeout, and the
// pseudo-terminal with its echo flag.
#include <signal.h>

#include "e2e/harness.h"

namespace e2e {
namespace {

// The shell writes "out", then cat copies the stdin text, which has no final newline, so out ends
// right after "text"; exit 3 checks that the status is passed through.
TEST(ProcessRunner, CapturesStreamsStatusAndInput) {
  ProcessResult result =
      runProgram("sh", {"-c", "echo out; echo err >&2; cat; exit 3"}, {}, "typed\ntext");
  EXPECT_TRUE(result.exitedWith(3)) << result.describe();
  EXPECT_EQ(result.out, "out\ntyped\ntext");
  EXPECT_EQ(result.err, "err\n");
}

TEST(ProcessRunner, EnvironmentHoldsOnlyPathAndWhatTheTestSets) {
  // The variable is set in the test process only to show that the child does not inherit it, and
  // it is unset once the run is over.
  setenv("VTRX_TOKEN", "from-the-test-process", 1);
  // PWD is filtered out and the rest sorted, so only PATH and the passed VTRX_CAFILE may remain.
  ProcessResult result =
      runProgram("sh", {"-c", "env | grep -v '^PWD=' | sort"}, {{"VTRX_CAFILE", "/x"}});
  unsetenv("VTRX_TOKEN");
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ(result.out, std::string("PATH=") + getenv("PATH") + "\nVTRX_CAFILE=/x\n");
}

TEST(ProcessRunner, KillsAProgramThatOutlivesTheTimeout) {
  auto started = std::chrono::steady_clock::now();
  ProcessResult result = runProgram("sleep", {"30"}, {}, "", std::chrono::milliseconds(300));
  EXPECT_TRUE(result.timedOut);
  // Sleep asks for 30 s against a 300 ms limit, so ending within 5 s shows the process was killed
  // rather than waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(ProcessRunner, ChildDoesNotInheritTheTestProcessDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // no close-on-exec, like the server's sockets
  // Both pipe ends stay open during this run, so any inherited descriptor would show up past 2.
  ProcessResult result = runProgram("sh", {"-c", "ls /proc/self/fd | sort -n | tr '\\n' ' '"});
  close(fds[0]);
  close(fds[1]);
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ(result.out, "0 1 2 3 ");  // 3 is ls's own directory handle
}

TEST(TerminalProgram, ShowsPromptAndEchoStateAndTakesTypedLines) {
  TerminalProgram shell(
      "sh",
      {"-c", "printf 'Password:'; stty -echo; read secret; stty echo; echo; echo \"got $secret\""});
  ASSERT_TRUE(shell.waitForOutput("Password:")) << shell.output();
  // The line is typed only once stty -echo has taken effect; typed earlier, it could be echoed.
  ASSERT_TRUE(shell.waitForEcho(false));
  shell.writeLine("hidden words");
  ASSERT_TRUE(shell.waitForOutput("got hidden words\r\n")) << shell.output();
  EXPECT_TRUE(shell.echoOn());
  ProcessResult result = shell.wait();
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ(result.out.find("hidden words\r\ngot"), std::string::npos) << "typed text was echoed";
}

TEST(TerminalProgram, SignalsReachTheProgram) {
  TerminalProgram sleeper("sleep", {"30"});
  // The result's signal field carries what ended the process, in place of an exit status.
  sleeper.signal(SIGTERM);
  ProcessResult result = sleeper.wait(std::chrono::seconds(10));
  EXPECT_EQ(result.signal, SIGTERM);
}

}  // namespace
}  // namespace e2e
