// Test support: a pseudo-terminal whose slave side can stand in for standard
// input, so tests see what the terminal really does.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
  }
  ~PseudoTerminal() {
    close(master_);
    close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The side the program under test reads from.
  int slave() const { return slave_; }
  // The side the "user" types into and reads the terminal's output from.
  int master() const { return master_; }

  termios settings() const {
    termios attributes{};
    tcgetattr(slave_, &attributes);
    return attributes;
  }
  bool echoOn() const { return (settings().c_lflag & ECHO) != 0; }
  void setEcho(bool on) {
    termios attributes = settings();
    if (on)
      attributes.c_lflag |= ECHO;
    else
      attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave_, TCSANOW, &attributes);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Puts a descriptor in place of standard input for its lifetime.
class StdinReplacement {
 public:
  explicit StdinReplacement(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinReplacement() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StdinReplacement(const StdinReplacement&) = delete;
  StdinReplacement& operator=(const StdinReplacement&) = delete;

 private:
  int saved_;
};

}  // namespace test_support
