#include "common/terminal/hidden_input.h"

#include <csignal>
#include <iostream>

#include <termios.h>
#include <unistd.h>

#include "common/terminal/terminal_echo.h"

const char kPasswordInputEndedMessage[] =
    "no password entered: standard input ended at the password prompt!";
const char kPasswordTooLongMessage[] =
    "password refused: the line entered at the password prompt is longer than 4096 bytes!";
static_assert(kPasswordLineLimit == 4096, "kPasswordTooLongMessage names the limit");
const char kPasswordCutByTerminalMessage[] =
    "password refused: a terminal keeps at most 4095 bytes of a line, so the line entered at the "
    "password prompt may have been cut; type at most 4094 bytes, or give a longer password through "
    "a pipe (at most 4096 bytes) or with -p!";
static_assert(kTerminalLineLimit == 4095 && kPasswordLineLimit == 4096,
              "kPasswordCutByTerminalMessage names both limits");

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

using Traits = std::istream::traits_type;

// Whether the next byte of input, left unread, ends the line: "\n", or the
// end of input.
bool lineEndsNext(std::streambuf& input) {
  const Traits::int_type next = input.sgetc();
  return Traits::eq_int_type(next, Traits::eof()) ||
         Traits::eq_int_type(next, Traits::to_int_type('\n'));
}

// One line of in without its line end ("\n", or "\r\n"), at most
// kPasswordLineLimit bytes long, and, when in reads a terminal that cuts
// lines, shorter than kTerminalLineLimit. Read byte by byte from the
// stream's buffer, so that a line refused is left unread past the byte that
// decided it. The stream's state is set as std::getline sets it (failbit
// when nothing was read, and so an exception where the stream asks for
// one).
HiddenLine readLine(std::istream& in, bool fromTerminalThatCutsLines) {
  HiddenLine answer;
  const std::istream::sentry ready(in, true);
  if (!ready) {
    return answer;
  }
  std::streambuf& input = *in.rdbuf();
  std::string& line = answer.text;
  bool readAny = false;
  for (;;) {
    const Traits::int_type next = input.sbumpc();
    if (Traits::eq_int_type(next, Traits::eof())) {
      in.setstate(readAny ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      if (!readAny) {
        return answer;
      }
      break;
    }
    readAny = true;
    const char byte = Traits::to_char_type(next);
    if (byte == '\n') {
      break;
    }
    // The terminal counts every byte before "\n", a "\r" included.
    if (fromTerminalThatCutsLines && line.size() + 1 == kTerminalLineLimit) {
      line.clear();
      answer.outcome = HiddenLine::Outcome::kMayBeCut;
      return answer;
    }
    // A "\r" past the limit fits only as the line end.
    if (line.size() == kPasswordLineLimit && !(byte == '\r' && lineEndsNext(input))) {
      line.clear();
      answer.outcome = HiddenLine::Outcome::kTooLong;
      return answer;
    }
    line.push_back(byte);
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  answer.outcome = HiddenLine::Outcome::kLine;
  return answer;
}

// Whether standard input is a terminal in canonical mode, which keeps at
// most kTerminalLineLimit bytes of a line.
bool stdinCutsLongLines() {
  termios settings{};
  return tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
}

// One line of standard input, refused when the terminal may have cut it.
HiddenLine readStdinLine() {
  const bool cutsLongLines = stdinCutsLongLines();
  HiddenLine answer = readLine(std::cin, cutsLongLines);
  if (cutsLongLines && answer.outcome == HiddenLine::Outcome::kMayBeCut) {
    // What is left of the line, and what was typed after it, belongs to no
    // prompt: left there, a pasted password would reach the shell.
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
  return answer;
}

}  // namespace

const char* noLineMessage(const HiddenLine& answer) {
  switch (answer.outcome) {
    case HiddenLine::Outcome::kTooLong:
      return kPasswordTooLongMessage;
    case HiddenLine::Outcome::kMayBeCut:
      return kPasswordCutByTerminalMessage;
    default:
      return kPasswordInputEndedMessage;
  }
}

HiddenLine readHiddenLine() {
  HiddenEcho hidden;
  return readStdinLine();
}

HiddenLine promptHiddenLine(std::ostream& out, const char* prompt) {
  // A user at a terminal sees no echo of Enter: asking again shows that the
  // empty line was taken. Lines from a pipe or a file are skipped silently.
  const bool onTerminal = isatty(STDIN_FILENO) == 1;
  out << prompt << std::flush;
  HiddenLine answer;
  {
    // Echo stays off until an answer came, skipped empty lines included.
    HiddenEcho hidden;
    for (;;) {
      answer = readStdinLine();
      if (!answer.isLine() || !answer.text.empty()) {
        break;
      }
      if (onTerminal) {
        out << std::endl << prompt << std::flush;
      }
    }
  }
  out << std::endl;
  return answer;
}
