#include "common/terminal/line_read.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Traits = std::istream::traits_type;

// Whether the next byte of input, left unread, ends the line: "\n", or the
// end of input.
bool lineEndsNext(std::streambuf& input) {
  const Traits::int_type next = input.sgetc();
  return Traits::eq_int_type(next, Traits::eof()) ||
         Traits::eq_int_type(next, Traits::to_int_type('\n'));
}

// One line of in without its line end ("\n", or "\r\n"), at most
// limit bytes long, and, when in reads a terminal that cuts
// lines, shorter than kTerminalLineLimit. Read byte by byte from the
// stream's buffer, so that a line refused is left unread past the byte that
// decided it. The stream's state is set as std::getline sets it (failbit
// when nothing was read, and so an exception where the stream asks for
// one).
LineRead readLine(std::istream& in, std::size_t limit, bool fromTerminalThatCutsLines) {
  LineRead answer;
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
      answer.outcome = LineRead::Outcome::kMayBeCut;
      return answer;
    }
    // A "\r" past the limit fits only as the line end.
    if (line.size() == limit && !(byte == '\r' && lineEndsNext(input))) {
      line.clear();
      answer.outcome = LineRead::Outcome::kTooLong;
      return answer;
    }
    line.push_back(byte);
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  answer.outcome = LineRead::Outcome::kLine;
  return answer;
}

// Whether standard input is a terminal in canonical mode, which keeps at
// most kTerminalLineLimit bytes of a line.
bool stdinCutsLongLines() {
  termios settings{};
  return tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
}

// Discards the terminal's pending input, and whatever else arrives until it
// has been quiet for kTerminalQuietTime, for at most kTerminalDiscardBound
// in all. The terminal passes input on byte by byte meanwhile, so that a
// line in the making counts as input, and is then put back as it was found.
void discardTerminalInputUntilQuiet() {
  termios found{};
  if (tcgetattr(STDIN_FILENO, &found) != 0) {
    return;
  }
  termios byteByByte = found;
  byteByByte.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  byteByByte.c_cc[VMIN] = 1;
  byteByByte.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &byteByByte);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + kTerminalDiscardBound;
  for (;;) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int waitMs = static_cast<int>(std::min(left, kTerminalQuietTime).count());
    if (poll(&input, 1, waitMs) != 1 || (input.revents & POLLIN) == 0) {
      break;  // quiet, or the terminal hung up
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &found);
}

}  // namespace

LineRead readStdinLine(std::size_t limit) {
  const bool cutsLongLines = stdinCutsLongLines();
  LineRead answer = readLine(std::cin, limit, cutsLongLines);
  if (cutsLongLines && answer.outcome == LineRead::Outcome::kMayBeCut) {
    // What is left of the line, and what was typed after it, belongs to no
    // prompt: left there, a pasted password would reach the shell.
    discardTerminalInputUntilQuiet();
  }
  return answer;
}
