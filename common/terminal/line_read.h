// A bounded read of one line from standard input, which refuses a line
// that a terminal may have cut: the read behind the password prompts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// The most bytes of a line that a terminal in canonical mode (the usual one,
// which passes input on line by line) keeps: Linux holds a line in a buffer
// of 4096 bytes, one of them kept for the line end, and drops the rest of a
// longer line without a word. A line of this many bytes read from such a
// terminal may therefore have been cut.
constexpr std::size_t kTerminalLineLimit = 4095;

// After a line that the terminal may have cut, its input is discarded until
// it has been quiet this long: a paste reaches the terminal in pieces, its
// rest only once the cut line has been taken off, each piece within a few
// milliseconds of the last even on a loaded machine, so a pause many times
// as long means the paste is over; and the refusal comes no later than a
// person would notice.
constexpr std::chrono::milliseconds kTerminalQuietTime{150};
// ... and for at most this long in all, so that a terminal that never falls
// quiet (a paste of megabytes, a stuck key) does not hold the program.
constexpr std::chrono::milliseconds kTerminalDiscardBound{1500};

// What a read of a line gave: a line, or why there is none.
struct LineRead {
  enum class Outcome {
    kLine,        // text holds the line
    kInputEnded,  // standard input ended before a line
    kTooLong,     // the line is longer than the limit of the read
    kMayBeCut,    // a terminal gave kTerminalLineLimit bytes: it may have cut the line
  };
  Outcome outcome = Outcome::kInputEnded;
  // The line without its line end, when outcome is kLine; empty otherwise.
  std::string text;

  bool isLine() const { return outcome == Outcome::kLine; }
};

// Reads a line from standard input (std::cin): the whole line without its
// line end ("\n", or "\r\n"); blanks inside and around it are kept. A last
// line without a line end still counts as a line, and a "\r" just before
// the end of input is taken as a line end. kInputEnded at end of input, when
// not even an empty line was read.
//
// kTooLong when more than limit bytes come before the line end: the read
// stops at the first byte past the limit, so that limit + 1 bytes of the
// line are taken from std::cin and its rest is left there unread, however
// long it is.
//
// When standard input is a terminal in canonical mode, kMayBeCut as soon as
// kTerminalLineLimit bytes of the line were read (a "\r" before the line end
// counted, as the terminal counts it): the terminal has cut a longer line
// before the read sees it. The terminal's pending input (the line end of the
// cut line, and whatever was typed after it) is then discarded, and so is
// whatever arrives after it until the terminal has been quiet for
// kTerminalQuietTime (for kTerminalDiscardBound at most), so that none of a
// paste reaches the program that reads the terminal next, such as the shell.
// A terminal in non-canonical mode cuts nothing and is read as a pipe is.
//
// The stream's state is set as std::getline sets it (failbit when nothing
// was read, and so an exception where the stream asks for one).
LineRead readStdinLine(std::size_t limit);
