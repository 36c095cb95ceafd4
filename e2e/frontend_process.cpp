/*
 * Runs a front-end program as a child process inside a private temporary folder and waits until a
 * caller-supplied check says it listens. The constructor makes the folder with mkdtemp and then
 * calls start repeatedly. Each start takes a free loopback port, lets the configure callback write
 * files and return arguments, and forks with standard input from /dev/null and standard output and
 * error in folder/output. It then polls the listening callback every 5 ms. A child that exits
 * saying "Address already in use" makes start return false, so the constructor tries a new port,
 * up to kStartAttempts times; any other early exit, or a timeout, throws with the captured output.
 * stop sends SIGTERM and waits a bounded time; the destructor stops the program and then removes
 * the folder.
 */
#include "e2e/frontend_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "e2e/process_runner.h"
#include "test_support/loopback_port.h"

namespace e2e {

namespace {

// Ports taken by another process between our choice and the program's bind
// are tried again with another port, a few times.
constexpr int kStartAttempts = 5;
// Deadline for one attempt, from fork until listening says yes; passing it stops the child and
// throws instead of trying another port.
constexpr auto kStartLimit = std::chrono::seconds(20);
// Upper bound handed to detail::waitForExit after SIGTERM.
constexpr auto kStopLimit = std::chrono::seconds(10);

}  // namespace

// Read in binary so bytes reach failure messages unchanged; a file that cannot be opened gives an
// empty iterator range and so "".
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FrontendProcess::installed(const std::string& name) {
  // The resolved name is tried first, then /usr/sbin; a candidate without a '/' is not treated as
  // a path and is skipped, so a bare or empty result falls through to the next one.
  for (const std::string& candidate : {detail::resolveProgram(name), "/usr/sbin/" + name}) {
    if (candidate.find('/') != std::string::npos && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  // Neither candidate is an executable path.
  return "";
}

FrontendProcess::FrontendProcess(const std::string& name, const std::string& program,
                                 const Configure& configure, const Listening& listening) {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's writable
  // buffer and why folder_ is set from pattern afterwards.
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("vtrx-" + name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder for " + name);
  folder_ = pattern;
  try {
    // attempt counts the starts made so far: if starts 1 to 4 return false the loop goes on, and a
    // false on start 5 throws; exceptions thrown by start itself pass straight through.
    for (int attempt = 1; !start(name, program, configure, listening); ++attempt) {
      if (attempt == kStartAttempts)
        throw std::runtime_error(name + " found no free port:\n" + output());
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

FrontendProcess::~FrontendProcess() {
  // Stopping first means the program no longer writes into the folder while it is removed.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string FrontendProcess::output() const {
  return readWholeFile(folder_ + "/output");
}

bool FrontendProcess::start(const std::string& name, const std::string& program,
                            const Configure& configure, const Listening& listening) {
  // The LoopbackPort temporary is destroyed at the end of this statement, which frees the port for
  // the program; another process may take it in between, and that is the retry case.
  port_ = test_support::LoopbackPort().port();  // free now; the program binds it below
  const std::vector<std::string> arguments = configure(folder_, port_);
  const std::string outputFile = folder_ + "/output";
  // Built in the parent before fork, so after fork the child only redirects descriptors and
  // executes.
  const detail::ChildExec exec(program, arguments, detail::environmentStrings({}));
  // O_TRUNC clears what an earlier attempt wrote. O_CLOEXEC only closes this extra descriptor at
  // exec, because the dup2 copies onto 1 and 2 do not carry the flag.
  const int outputFd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (outputFd < 0)
    throw std::runtime_error("cannot create " + outputFile);
  process_ = fork();
  if (process_ < 0) {
    close(outputFd);
    throw std::runtime_error("fork failed");
  }
  if (process_ == 0) {
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    exec.run();
  }
  // Only the child's standard output and error keep the file open now.
  close(outputFd);

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    // Checked at the start of every round, so a program that is already listening counts as
    // started before any exit is looked at.
    if (listening(folder_, output()))
      return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and the pid once it has exited and been
    // reaped; process_ is reset so stop never signals a reaped pid.
    if (waitpid(process_, &status, WNOHANG) == process_) {
      process_ = -1;
      const std::string said = output();
      // Only this bind failure is retried, with a new port; on the next attempt the output file is
      // truncated again.
      if (said.find("Address already in use") != std::string::npos)
        return false;
      throw std::runtime_error(name + " did not start:\n" + said);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The child is stopped before throwing, so none is left behind, and the output read
      // afterwards includes everything it wrote until then.
      stop();
      throw std::runtime_error(name + " did not start in time:\n" + output());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FrontendProcess::stop() {
  // Nothing to stop: the program was never started, was already reaped in start, or was stopped
  // before.
  if (process_ < 0)
    return;
  // The exit status is collected only to reap the child; it is not used.
  ProcessResult ended;
  kill(process_, SIGTERM);
  detail::waitForExit(process_, std::chrono::steady_clock::now() + kStopLimit, ended);
  process_ = -1;
}

}  // namespace e2e
