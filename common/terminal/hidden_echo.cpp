#include "common/terminal/hidden_echo.h"

#include <iterator>

#include <termios.h>
#include <unistd.h>

#include "common/terminal/terminal_echo.h"

namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

}  // namespace

static_assert(std::size(kEndingSignals) == 4, "HiddenEcho saves one disposition per signal");

HiddenEcho::HiddenEcho() {
  if (tcgetattr(STDIN_FILENO, &foundSettings) == 0) {
    haveFoundSettings = 1;
    installHandlers();
  }
  setStdinEcho(false);
}

HiddenEcho::~HiddenEcho() {
  if (!haveFoundSettings)
    return;
  tcsetattr(STDIN_FILENO, TCSANOW, &foundSettings);
  restoreHandlers();
  haveFoundSettings = 0;
}

void HiddenEcho::installHandlers() {
  struct sigaction handler {};
  handler.sa_handler = restoreTerminalAndResignal;
  sigemptyset(&handler.sa_mask);
  for (int i = 0; i < kEndingSignalCount; ++i) {
    replaced_[i] = false;
    struct sigaction previous {};
    if (sigaction(kEndingSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
      continue;  // an ignored signal ends nothing: leave it ignored
    if (sigaction(kEndingSignals[i], &handler, &previous_[i]) == 0)
      replaced_[i] = true;
  }
}

void HiddenEcho::restoreHandlers() {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    if (replaced_[i])
      sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
}
