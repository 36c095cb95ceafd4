// Reads one line from standard input with the terminal's echo switched off:
// the read behind the password prompts. The caller writes the prompt (and the
// line end afterwards, since the typed one was not echoed).
#pragma once

#include <optional>
#include <ostream>
#include <string>

// What a password prompt says on standard error when standard input ends
// before the password was read; nothing is sent then and the program ends
// with status 1.
extern const char kPasswordInputEndedMessage[];

// The whole line without its line end ("\n", or "\r\n"); blanks inside and
// around it are kept. No value at end of input, when not even an empty line
// was read; a last line without a line end still counts as a line.
//
// The terminal is left as it was found: its saved settings are written back
// when the read ends, when an exception leaves it, and when SIGINT, SIGTERM,
// SIGHUP or SIGQUIT ends the program during the read (the signal then takes
// its default action). Signals that are ignored stay ignored. When standard
// input is no terminal, the line is read just the same.
std::optional<std::string> readHiddenLine();

// Writes prompt on out (flushed), reads hidden lines until one is not empty
// and then ends the output line that the unechoed line end left open. Enter
// alone is no answer: empty lines (also "\r\n") are skipped, so the answer is
// never empty; when standard input is a terminal, each skipped line ends the
// output line and the prompt is written again, so that the user sees it was
// taken. No value when standard input ends first.
std::optional<std::string> promptHiddenLine(std::ostream& out, const char* prompt);
