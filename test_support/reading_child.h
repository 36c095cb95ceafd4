// Test support: a child process that reads from a given descriptor as its
// standard input and sends each result back through a pipe, for tests of
// reads at a pseudo-terminal. The child is a real process so that a signal
// can end it in the middle of a read, and so that the terminal it changes
// is its own standard input.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/pseudo_terminal.h"

namespace test_support {

constexpr int kReadingChildTimeoutMs = 10000;

class ReadingChild {
 public:
  // readOne runs `reads` times in the child, each result sent back as it
  // comes ("X" when an exception leaves it); `setUp` runs in the child
  // before the first read, `check` after the last one, its result being the
  // child's exit status.
  ReadingChild(int input, int reads, std::function<std::string()> readOne,
               std::function<void()> setUp = {}, std::function<int()> check = {}) {
    int results[2];
    if (pipe(results) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(results[0]);
      dup2(input, STDIN_FILENO);
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (setUp)
        setUp();
      for (int i = 0; i < reads; ++i) {
        std::string record;
        try {
          record = readOne();
        } catch (const std::exception&) {
          record = "X";
        }
        const uint32_t size = static_cast<uint32_t>(record.size());
        if (write(results[1], &size, sizeof size) < 0 || write(results[1], record.data(), size) < 0)
          _exit(2);
      }
      _exit(check ? check() : 0);
    }
    close(results[1]);
    results_ = results[0];
  }

  ~ReadingChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(results_);
  }

  ReadingChild(const ReadingChild&) = delete;
  ReadingChild& operator=(const ReadingChild&) = delete;

  pid_t pid() const { return pid_; }

  // Every result the child sent, until it closes the pipe or the time runs
  // out.
  std::vector<std::string> results() {
    std::string received;
    pollfd waitFor{results_, POLLIN, 0};
    while (poll(&waitFor, 1, kReadingChildTimeoutMs) == 1) {
      char buffer[256];
      const ssize_t n = read(results_, buffer, sizeof buffer);
      if (n <= 0)
        break;
      received.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> records;
    size_t at = 0;
    while (at + sizeof(uint32_t) <= received.size()) {
      uint32_t size;
      std::memcpy(&size, received.data() + at, sizeof size);
      at += sizeof size;
      records.push_back(received.substr(at, size));
      at += size;
    }
    return records;
  }

  // The child's wait status.
  int wait() {
    int status = 0;
    for (int waited = 0; waited < kReadingChildTimeoutMs; waited += 10) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "child did not end";
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int results_ = -1;
  bool reaped_ = false;
};

inline bool exitedWith(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// Writes keys to the terminal as the user would type them.
inline void typeKeys(const PseudoTerminal& terminal, const std::string& keys) {
  ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(terminal.master(), keys.data(), keys.size()));
}

// True once the terminal's echo went off, i.e. the child sits at the read.
inline bool waitForEchoOff(const PseudoTerminal& terminal) {
  for (int waited = 0; waited < kReadingChildTimeoutMs; waited += 5) {
    if (!terminal.echoOn())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace test_support
