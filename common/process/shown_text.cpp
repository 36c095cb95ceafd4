/*
 * Chooses per stream how foreign text is shown: escaped on a terminal, otherwise kept as it came
 * on standard output and kept to one line on standard error. The one-argument forms ask isatty
 * once per stream, through a static local, and pass the answer to the two-argument forms.
 */
#include "common/process/shown_text.h"

#include <unistd.h>

#include "common/text/one_line_text.h"
#include "common/text/terminal_text.h"

bool standardOutputIsTerminal() {
  static const bool terminal = isatty(STDOUT_FILENO) == 1;
  return terminal;
}

bool standardErrorIsTerminal() {
  static const bool terminal = isatty(STDERR_FILENO) == 1;
  return terminal;
}

std::string shownOnStandardOutput(const std::string& text) {
  return shownOnStandardOutput(text, standardOutputIsTerminal());
}

std::string shownOnStandardError(const std::string& text) {
  return shownOnStandardError(text, standardErrorIsTerminal());
}

std::string shownOnStandardOutput(const std::string& text, bool onTerminal) {
  return onTerminal ? escapedForTerminal(text) : text;
}

std::string shownOnStandardError(const std::string& text, bool onTerminal) {
  return onTerminal ? escapedForTerminal(text) : keptOnOneLine(text);
}
