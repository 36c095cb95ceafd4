// Reads one line from standard input with the terminal's echo switched off,
// at most kPasswordLineLimit bytes long: the read behind the password
// prompts. The caller writes the prompt (and the line end afterwards, since
// the typed one was not echoed).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

// What a password prompt says on standard error when standard input ends
// before the password was read; nothing is sent then and the program ends
// with status 1.
extern const char kPasswordInputEndedMessage[];

// The longest line a password prompt takes, in bytes, its line end not
// counted.
constexpr std::size_t kPasswordLineLimit = 4096;

// What a password prompt says on standard error when the line entered is
// longer than kPasswordLineLimit; nothing is sent then and the program ends
// with status 1.
extern const char kPasswordTooLongMessage[];

// What a read of a hidden line gave: a line, or why there is none.
struct HiddenLine {
  enum class Outcome {
    kLine,        // text holds the line
    kInputEnded,  // standard input ended before a line
    kTooLong,     // the line is longer than kPasswordLineLimit
  };
  Outcome outcome = Outcome::kInputEnded;
  // The line without its line end, when outcome is kLine; empty otherwise.
  std::string text;

  bool isLine() const { return outcome == Outcome::kLine; }
};

// The message for an answer that is no line: kPasswordTooLongMessage for a
// line too long, kPasswordInputEndedMessage otherwise.
const char* noLineMessage(const HiddenLine& answer);

// Reads a line from standard input (std::cin): the whole line without its
// line end ("\n", or "\r\n"); blanks inside and around it are kept. A last
// line without a line end still counts as a line, and a "\r" just before
// the end of input is taken as a line end. kInputEnded at end of input, when
// not even an empty line was read.
//
// kTooLong when more than kPasswordLineLimit bytes come before the line end:
// the read stops at the first byte past the limit, so that kPasswordLineLimit
// + 1 bytes of the line are taken from std::cin and its rest is left there
// unread, however long it is.
//
// The terminal is left as it was found: its saved settings are written back
// when the read ends, when an exception leaves it, and when SIGINT, SIGTERM,
// SIGHUP or SIGQUIT ends the program during the read (the signal then takes
// its default action). Signals that are ignored stay ignored. When standard
// input is no terminal, the line is read just the same.
HiddenLine readHiddenLine();

// Writes prompt on out (flushed), reads hidden lines until one is not empty
// and then ends the output line that the unechoed line end left open. Enter
// alone is no answer: empty lines (also "\r\n") are skipped, so a line
// answered is never empty; when standard input is a terminal, each skipped
// line ends the output line and the prompt is written again, so that the
// user sees it was taken. kInputEnded when standard input ends first,
// kTooLong at the first line that is too long (the output line is ended
// then as well).
HiddenLine promptHiddenLine(std::ostream& out, const char* prompt);
