// Reads one line from standard input with the terminal's echo switched off,
// at most kPasswordLineLimit bytes long, and refuses a line that a terminal
// may have cut: the read behind the password prompts. The caller writes the prompt (and the line
// end afterwards, since the typed one was not echoed).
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

// The most bytes of a line that a terminal in canonical mode (the usual one,
// which passes input on line by line) keeps: Linux holds a line in a buffer
// of 4096 bytes, one of them kept for the line end, and drops the rest of a
// longer line without a word. A line of this many bytes read from such a
// terminal may therefore have been cut.
constexpr std::size_t kTerminalLineLimit = 4095;

// What a password prompt says on standard error when the line entered at a
// terminal in canonical mode reached kTerminalLineLimit bytes; nothing is
// sent then and the program ends with status 1.
extern const char kPasswordCutByTerminalMessage[];

// What a read of a hidden line gave: a line, or why there is none.
struct HiddenLine {
  enum class Outcome {
    kLine,        // text holds the line
    kInputEnded,  // standard input ended before a line
    kTooLong,     // the line is longer than kPasswordLineLimit
    kMayBeCut,    // a terminal gave kTerminalLineLimit bytes: it may have cut the line
  };
  Outcome outcome = Outcome::kInputEnded;
  // The line without its line end, when outcome is kLine; empty otherwise.
  std::string text;

  bool isLine() const { return outcome == Outcome::kLine; }
};

// The message for an answer that is no line: kPasswordTooLongMessage for a
// line too long, kPasswordCutByTerminalMessage for a line the terminal may
// have cut, kPasswordInputEndedMessage otherwise.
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
// When standard input is a terminal in canonical mode, kMayBeCut as soon as
// kTerminalLineLimit bytes of the line were read (a "\r" before the line end
// counted, as the terminal counts it): the terminal has cut a longer line
// before the read sees it, so a line of that length is no password. The
// terminal's pending input (the line end of the cut line, and whatever was
// typed after it) is then discarded, so that none of it reaches the program
// that reads the terminal next, such as the shell. A terminal in
// non-canonical mode cuts nothing and is read as a pipe is.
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
// kTooLong or kMayBeCut at the first line that is too long or may have been
// cut (the output line is ended then as well).
HiddenLine promptHiddenLine(std::ostream& out, const char* prompt);
