/*
 * Starts a test program as a child process with its standard input, output and error on pipes (or
 * one of them replaced by /dev/null, a closed descriptor or a caller's descriptor), feeds it the
 * input, collects its output and reaps it within a deadline. The public run functions all go
 * through runWithStart, which builds the argument and environment arrays in a ChildExec before the
 * fork, wires the descriptors in the child and then runs one poll loop over the three pipes.
 * detail::waitForExit then reaps the child, killing it once the deadline passes, and fills the
 * exit code or signal and the peak memory.
 */
#include "e2e/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace e2e {

namespace {

// A test must not die because a program closed its standard input early.
const bool sigpipeIgnored = [] {
  // Ignored in the test process so that a write to a child that closed its input fails with EPIPE
  // instead of killing the test; the child puts the default back before exec, since an ignored
  // signal stays ignored across exec.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

void makePipe(int fds[2]) {
  // O_CLOEXEC keeps these ends out of any other program the tests start; dup2 in the child gives
  // descriptors 0 to 2 copies without the flag, so only those survive the exec.
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
}

void closeIfOpen(int& fd) {
  if (fd >= 0)
    close(fd);
  // Setting -1 makes a second call a no-op and is what the poll loop tests to know a pipe is
  // finished.
  fd = -1;
}

}  // namespace

std::string ProcessResult::describe() const {
  // A timeout is reported over any signal, because the runner's own SIGKILL is what ends a
  // timed-out child; signal 0 means the child exited.
  std::string text = timedOut ? "timed out"
                     : signal ? "killed by signal " + std::to_string(signal)
                              : "exit " + std::to_string(exitCode);
  return text + "\n--- stdout ---\n" + out + "\n--- stderr ---\n" + err;
}

std::string programPath(const std::string& name) {
  return std::string(VTRX_BIN_DIR) + "/" + name;
}

namespace detail {

std::string resolveProgram(const std::string& program) {
  // A name with a slash is used as given, as a shell would; otherwise each PATH folder is tried in
  // order, with "/usr/bin:/bin" when PATH is unset.
  if (program.find('/') != std::string::npos)
    return program;
  const char* path = getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // "<=" also tries the part after a trailing colon: for "a:" the second round has start 2 and end
  // 2, giving the candidate "/" plus the program.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  // Nothing executable was found: execve then fails and the child exits with 127.
  return program;
}

std::vector<std::string> environmentStrings(const Environment& environment) {
  std::vector<std::string> strings;
  const char* path = getenv("PATH");
  // The child gets only the given variables, plus the test's PATH unless the caller set one.
  if (!environment.count("PATH") && path)
    strings.push_back(std::string("PATH=") + path);
  for (const auto& variable : environment)
    strings.push_back(variable.first + "=" + variable.second);
  return strings;
}

ChildExec::ChildExec(std::string path, std::vector<std::string> arguments,
                     std::vector<std::string> environment)
    : path_(std::move(path)),
      arguments_(std::move(arguments)),
      environment_(std::move(environment)) {
  // The pointers point into the members, which are filled before the body runs, so the arrays stay
  // valid as long as this object; they are built before the fork so the child only has to call
  // execve.
  argv_.push_back(const_cast<char*>(path_.c_str()));
  for (const std::string& argument : arguments_)
    argv_.push_back(const_cast<char*>(argument.c_str()));
  argv_.push_back(nullptr);
  for (const std::string& variable : environment_)
    envp_.push_back(const_cast<char*>(variable.c_str()));
  envp_.push_back(nullptr);
}

void ChildExec::run() const {
  // The test server's sockets live in this process: the child must not
  // keep them open, or a connection the server drops would stay up.
  if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
    // Fallback when close_range is not available: closes every number up to 65536 one by one.
    for (int fd = 3; fd < 65536; ++fd)
      close(fd);
  }
  signal(SIGPIPE, SIG_DFL);
  execve(path_.c_str(), argv_.data(), envp_.data());
  // 127 marks a failed exec, as a shell reports a command it cannot run.
  _exit(127);
}

void decodeStatus(int status, ProcessResult& result) {
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

bool waitForExit(pid_t child, std::chrono::steady_clock::time_point deadline,
                 ProcessResult& result) {
  int status = 0;
  for (;;) {
    struct rusage usage {};
    // WNOHANG lets the loop check the deadline between tries; the rusage of the reaped child gives
    // its peak resident size, which Linux reports in KiB.
    pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) {
      result.peakResidentKiB = usage.ru_maxrss;
    }
    if (done == child)
      break;
    // A failed wait4 other than EINTR leaves the result as it is and counts as no timeout.
    if (done < 0 && errno != EINTR)
      return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // Reaped after the kill so no zombie is left; the status is not decoded, so only timedOut
      // tells of the end.
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    usleep(2000);
  }
  decodeStatus(status, result);
  return true;
}

}  // namespace detail

namespace {

// A standard descriptor started otherwise than on the runner's pipe: which
// one (or -1 for none) and how; or on a descriptor given, which the runner
// closes after the fork.
struct OtherStart {
  // -1 leaves all three standard descriptors on the runner's pipes.
  int descriptor = -1;
  StandardStart start = StandardStart::kClosed;
  int given = -1;
};

ProcessResult runWithStart(const std::string& program, const std::vector<std::string>& arguments,
                           const Environment& environment, const std::string& input,
                           const std::function<bool()>& inputReady,
                           std::chrono::milliseconds timeout, OtherStart other,
                           rlim_t addressSpaceLimit = RLIM_INFINITY) {
  (void)sigpipeIgnored;
  const detail::ChildExec exec(detail::resolveProgram(program), arguments,
                               detail::environmentStrings(environment));
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  // /dev/null is opened only when no descriptor is given and the start is not kClosed; kNullDevice
  // opens it for reading and writing, other starts read-only.
  const bool onNull = other.given < 0 && other.start != StandardStart::kClosed;
  const int nullDevice =
      onNull ? open("/dev/null",
                    (other.start == StandardStart::kNullDevice ? O_RDWR : O_RDONLY) | O_CLOEXEC)
             : -1;
  if (onNull && nullDevice < 0)
    throw std::runtime_error("cannot open /dev/null");

  pid_t child = fork();
  if (child < 0) {
    if (other.given >= 0)
      close(other.given);
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    const int pipeEnds[3] = {in[0], out[1], err[1]};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      // pipeEnds is indexed by the descriptor number: 0 gets the input pipe's read end, 1 and 2
      // the write ends of the output pipes.
      if (fd != other.descriptor)
        dup2(pipeEnds[fd], fd);
      else if (other.given >= 0)
        dup2(other.given, fd);
      else if (nullDevice >= 0)
        dup2(nullDevice, fd);
      else
        close(fd);
    }
    const rlimit addressSpace{addressSpaceLimit, addressSpaceLimit};
    // The limit is set in the child only, so the test process is not bound by it; failing to set
    // it looks like a failed exec.
    if (addressSpaceLimit != RLIM_INFINITY && setrlimit(RLIMIT_AS, &addressSpace) != 0)
      _exit(127);
    exec.run();
  }
  if (nullDevice >= 0)
    close(nullDevice);
  // The given descriptor belongs to the runner from here: the caller must not close it again.
  if (other.given >= 0)
    close(other.given);
  // The parent closes the child's ends so that a read returns 0 once the child and everything it
  // started have closed theirs.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  int toChild = in[1], fromOut = out[0], fromErr = err[0];
  // Non-blocking, so a full pipe returns EAGAIN and the loop keeps reading output instead of
  // blocking against a child that is itself blocked writing.
  fcntl(toChild, F_SETFL, O_NONBLOCK);
  // With no input, or standard input started otherwise, the pipe is closed at once so the child
  // reads end of input straight away.
  if (input.empty() || other.descriptor == STDIN_FILENO)
    closeIfOpen(toChild);

  ProcessResult result;
  size_t written = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The loop ends when both output pipes reached end of file, not when the child exits.
  while (fromOut >= 0 || fromErr >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;  // waitForExit kills it
    // Held-back input: asked again after a short wait.
    const bool held = toChild >= 0 && inputReady && !inputReady();
    pollfd fds[3] = {{fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}, {held ? -1 : toChild, POLLOUT, 0}};
    // While inputReady says no, the input pipe is left out of the poll (poll ignores -1) and the
    // loop wakes every 5 ms to ask again: with 3000 ms left the wait is 5.
    const long wait = held ? std::min<long>(left.count(), 5) : left.count();
    if (poll(fds, 3, static_cast<int>(wait)) < 0 && errno != EINTR)
      break;
    char buffer[65536];
    int* readers[2] = {&fromOut, &fromErr};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are read too, so output left in the pipe is drained before the read of
      // 0 closes it.
      if (*readers[i] >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = read(*readers[i], buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          closeIfOpen(*readers[i]);
        }
      }
    }
    if (toChild >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(toChild, input.data() + written, input.size() - written);
      if (n > 0)
        written += static_cast<size_t>(n);
      // EPIPE after the child closed its input ends the writing; EAGAIN just waits for the next
      // POLLOUT.
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        closeIfOpen(toChild);
      // Closing after the last byte is what gives the child end of input.
      if (written == input.size())
        closeIfOpen(toChild);
    }
  }
  closeIfOpen(toChild);
  closeIfOpen(fromOut);
  closeIfOpen(fromErr);

  // The same deadline is used: a loop that stopped on it has the child killed at the first check.
  result.timedOut = !detail::waitForExit(child, deadline, result) || result.timedOut;
  return result;
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment, const std::string& input,
                         std::chrono::milliseconds timeout) {
  return runWithStart(program, arguments, environment, input, nullptr, timeout, {});
}

ProcessResult runProgramTypingWhen(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const Environment& environment, const std::string& input,
                                   const std::function<bool()>& inputReady,
                                   std::chrono::milliseconds timeout) {
  return runWithStart(program, arguments, environment, input, inputReady, timeout, {});
}

ProcessResult runProgramWithDescriptor(int descriptor, StandardStart start,
                                       const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const Environment& environment, const std::string& input) {
  // This start uses a fixed 60-second timeout; with STDIN_FILENO as the descriptor the input
  // string is never written.
  return runWithStart(program, arguments, environment, input, nullptr, std::chrono::seconds(60),
                      {descriptor, start});
}

ProcessResult runProgramWithinAddressSpace(uint64_t addressSpaceBytes, const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           const Environment& environment, const std::string& input,
                                           std::chrono::milliseconds timeout) {
  return runWithStart(program, arguments, environment, input, nullptr, timeout, {},
                      static_cast<rlim_t>(addressSpaceBytes));
}

ProcessResult runProgramWithinAddressSpace(uint64_t addressSpaceBytes, int input,
                                           const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           const Environment& environment,
                                           std::chrono::milliseconds timeout) {
  OtherStart givenInput;
  givenInput.descriptor = STDIN_FILENO;
  givenInput.given = input;
  // The input string is empty so the input pipe is closed; the child reads the caller's
  // descriptor, which is closed here after the fork.
  return runWithStart(program, arguments, environment, "", nullptr, timeout, givenInput,
                      static_cast<rlim_t>(addressSpaceBytes));
}

ProcessResult runProgramWithinAddressSpaceWithError(uint64_t addressSpaceBytes, int error,
                                                    const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    const Environment& environment,
                                                    const std::string& input,
                                                    std::chrono::milliseconds timeout) {
  OtherStart givenError;
  givenError.descriptor = STDERR_FILENO;
  givenError.given = error;
  // Standard error goes to the caller's descriptor, so result.err stays empty.
  return runWithStart(program, arguments, environment, input, nullptr, timeout, givenError,
                      static_cast<rlim_t>(addressSpaceBytes));
}

}  // namespace e2e
