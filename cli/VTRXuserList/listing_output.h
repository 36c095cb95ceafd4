// Where VTRXuserList writes its listing: one line at a time, built in one
// reused buffer and written through the stream's own buffer. On a terminal
// each line is flushed as it ends, so an interactive listing appears as it
// goes; otherwise the caller flushes once at the end.
#pragma once

#include <ostream>
#include <string>

class ListingOutput {
 public:
  ListingOutput(std::ostream& out, bool flushEachLine) : out_(out), flushEachLine_(flushEachLine) {}

  // The line being built: empty at the start of each line.
  std::string& line() { return line_; }
  // Ends the line with a newline and writes it.
  void endLine();
  // False once the stream failed to take a line.
  bool good() const { return static_cast<bool>(out_); }

 private:
  std::ostream& out_;
  const bool flushEachLine_;
  std::string line_;
};
