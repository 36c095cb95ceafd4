#include "common/terminal/hidden_prompt.h"

#include <unistd.h>

#include "common/terminal/hidden_echo.h"

LineRead promptHiddenLine(std::ostream& out, const char* prompt, std::size_t limit) {
  // A user at a terminal sees no echo of Enter: asking again shows that the
  // empty line was taken. Lines from a pipe or a file are skipped silently.
  const bool onTerminal = isatty(STDIN_FILENO) == 1;
  out << prompt << std::flush;
  LineRead answer;
  {
    // Echo stays off until an answer came, skipped empty lines included.
    HiddenEcho hidden;
    for (;;) {
      answer = readStdinLine(limit);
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
