// Standard input's echo switched off for a scope, with the terminal put back
// however the scope ends: the guard around a password read.
#pragma once

#include <csignal>

// Echo off for its lifetime (setStdinEcho); the terminal settings found are
// written back at its end, when an exception leaves its scope, and when
// SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the program meanwhile (the signal
// then takes its default action, after its handler put the terminal back).
// Signals that are ignored stay ignored, and the program's own dispositions
// hold again after it. When standard input is no terminal it does nothing.
// One at a time.
class HiddenEcho {
 public:
  HiddenEcho();
  ~HiddenEcho();

  HiddenEcho(const HiddenEcho&) = delete;
  HiddenEcho& operator=(const HiddenEcho&) = delete;

 private:
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT.
  static constexpr int kEndingSignalCount = 4;

  void installHandlers();
  void restoreHandlers();

  struct sigaction previous_[kEndingSignalCount];
  bool replaced_[kEndingSignalCount] = {};
};
