/*
 * Drives a child program on a pseudo-terminal. The constructor starts it with forkpty, write types
 * into the master side, and readSome appends what the terminal shows to output_. waitForOutput,
 * waitForEcho and wait all fill output_ through readSome. wait reaps the child and sets finished_,
 * so the destructor kills and reaps the program only when no wait came first.
 */
#include "e2e/terminal_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace e2e {

TerminalProgram::TerminalProgram(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const Environment& environment) {
  // Built before forkpty, so after the fork the child only has to call run.
  const detail::ChildExec exec(detail::resolveProgram(program), arguments,
                               detail::environmentStrings(environment));
  child_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (child_ < 0)
    throw std::runtime_error("forkpty failed");
  if (child_ == 0)
    exec.run();
}

TerminalProgram::~TerminalProgram() {
  if (!finished_) {
    // SIGKILL cannot be caught, so waitpid returns and the child is reaped.
    kill(child_, SIGKILL);
    int status;
    waitpid(child_, &status, 0);
  }
  if (master_ >= 0)
    close(master_);
}

void TerminalProgram::write(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(master_, text.data() + written, text.size() - written);
    // An interrupted write is retried, and a partial write advances written and loops for the
    // rest.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::runtime_error("cannot type on the terminal");
    written += static_cast<size_t>(n);
  }
}

bool TerminalProgram::readSome(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  // A timeout returns true, so callers recheck their own deadline. An interrupted poll also
  // returns true, and any other poll error ends reading.
  if (ready <= 0)
    return ready == 0 || errno == EINTR;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR)
    return true;
  return false;  // EIO once the program has closed the terminal
}

bool TerminalProgram::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches all output so far, so text split across two reads is still found.
  while (output_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(left))
      return false;
  }
  return true;
}

bool TerminalProgram::echoOn() const {
  termios attributes{};
  if (tcgetattr(master_, &attributes) != 0)
    return false;
  return (attributes.c_lflag & ECHO) != 0;
}

bool TerminalProgram::waitForEcho(bool on, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Checks the flag about every 5 ms and reads meanwhile. readSome's result is ignored, so only
  // the deadline ends the wait.
  while (echoOn() != on) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    readSome(std::chrono::milliseconds(5));
  }
  return true;
}

void TerminalProgram::signal(int number) {
  kill(child_, number);
}

ProcessResult TerminalProgram::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  ProcessResult result;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Drains output until its end (EIO) or the deadline; waitForExit then gets the same deadline.
    if (left.count() <= 0 || !readSome(left))
      break;
  }
  result.timedOut = !detail::waitForExit(child_, deadline, result);
  // Set also on timeout, where the header says the program is killed, so the destructor does not
  // kill it again.
  finished_ = true;
  result.out = output_;
  return result;
}

}  // namespace e2e
