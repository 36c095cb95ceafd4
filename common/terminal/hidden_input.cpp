#include "common/terminal/hidden_input.h"

#include <csignal>
#include <iostream>

#include <termios.h>
#include <unistd.h>

#include "common/terminal/terminal_echo.h"

const char kPasswordInputEndedMessage[] =
    "no password entered: standard input ended at the password prompt!";

namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kEndingSignalCount = sizeof(kEndingSignals) / sizeof(int);

// The terminal settings found before the read, for the signal handler.
termios foundSettings;
volatile sig_atomic_t haveFoundSettings = 0;

// Puts the terminal back and lets the signal end the program as it would have
// without us. Only async-signal-safe calls here.
void restoreTerminalAndResignal(int signalNumber) {
  if (haveFoundSettings)
    tcsetattr(STDIN_FILENO, TCSANOW, &foundSettings);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  // The signal is blocked while this handler runs; it is delivered, with its
  // default action, as soon as the handler returns.
  raise(signalNumber);
}

// Echo off for its lifetime; the terminal settings found are restored at its
// end and by the signal handlers it installs meanwhile.
class HiddenEcho {
 public:
  HiddenEcho() {
    if (tcgetattr(STDIN_FILENO, &foundSettings) == 0) {
      haveFoundSettings = 1;
      installHandlers();
    }
    setStdinEcho(false);
  }

  ~HiddenEcho() {
    if (!haveFoundSettings)
      return;
    tcsetattr(STDIN_FILENO, TCSANOW, &foundSettings);
    restoreHandlers();
    haveFoundSettings = 0;
  }

  HiddenEcho(const HiddenEcho&) = delete;
  HiddenEcho& operator=(const HiddenEcho&) = delete;

 private:
  void installHandlers() {
    struct sigaction handler {};
    handler.sa_handler = restoreTerminalAndResignal;
    sigemptyset(&handler.sa_mask);
    for (size_t i = 0; i < kEndingSignalCount; ++i) {
      replaced_[i] = false;
      struct sigaction previous {};
      if (sigaction(kEndingSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        continue;  // an ignored signal ends nothing: leave it ignored
      if (sigaction(kEndingSignals[i], &handler, &previous_[i]) == 0)
        replaced_[i] = true;
    }
  }

  void restoreHandlers() {
    for (size_t i = 0; i < kEndingSignalCount; ++i) {
      if (replaced_[i])
        sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
  }

  struct sigaction previous_[kEndingSignalCount];
  bool replaced_[kEndingSignalCount] = {};
};

// One line of standard input without its line end ("\n", or "\r\n").
std::optional<std::string> readLine() {
  std::string line;
  if (!std::getline(std::cin, line))
    return std::nullopt;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> readHiddenLine() {
  HiddenEcho hidden;
  return readLine();
}

std::optional<std::string> promptHiddenLine(std::ostream& out, const char* prompt) {
  // A user at a terminal sees no echo of Enter: asking again shows that the
  // empty line was taken. Lines from a pipe or a file are skipped silently.
  const bool onTerminal = isatty(STDIN_FILENO) == 1;
  out << prompt << std::flush;
  std::optional<std::string> line;
  {
    // Echo stays off until an answer came, skipped empty lines included.
    HiddenEcho hidden;
    for (;;) {
      line = readLine();
      if (!line || !line->empty()) {
        break;
      }
      if (onTerminal) {
        out << std::endl << prompt << std::flush;
      }
    }
  }
  out << std::endl;
  return line;
}
