// Where VTRXuserList writes its listing: one line at a time, built in one
// reused buffer and written through the stream's own buffer. On a terminal
// each line is shown with the controls and the bytes outside UTF-8 of the
// server's names and descriptions escaped (see terminal_text.h) and flushed
// as it ends, so an interactive listing appears as it goes; otherwise every
// byte goes out as it is and the caller flushes once at the end.
#pragma once

#include <ostream>
#include <string>

class ListingOutput {
 public:
  ListingOutput(std::ostream& out, bool onTerminal) : out_(out), onTerminal_(onTerminal) {}

  // The line being built: empty at the start of each line.
  std::string& line() { return line_; }
  // Ends the line with a newline and writes it.
  void endLine();
  // False once the stream failed to take a line.
  bool good() const { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
  const bool onTerminal_;
  std::string line_;
  // The line as a terminal shows it.
  std::string shown_;
};
