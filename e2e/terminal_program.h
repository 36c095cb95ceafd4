// Runs a program on a pseudo-terminal (forkpty), for password prompts: the
// test types lines, reads what the terminal shows, and checks whether the
// terminal echoes input at a given moment. Standard input, output and error
// of the program are all the terminal; its output has "\r\n" line ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/process_runner.h"

namespace e2e {

class TerminalProgram {
 public:
  // Starts `program` (a path, or a name looked up in PATH) with echo on.
  TerminalProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const Environment& environment = {});
  // Kills the program if it still runs.
  ~TerminalProgram();
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  // Types `text` as it is; writeLine adds the Enter key ("\n").
  void write(const std::string& text);
  void writeLine(const std::string& line) { write(line + "\n"); }

  // Reads until the output so far contains `text`; false when the timeout
  // passes or the program ends first.
  bool waitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Everything the terminal showed so far.
  const std::string& output() const { return output_; }

  // Whether the terminal's ECHO flag is set right now.
  bool echoOn() const;
  // Waits until the ECHO flag is `on` (reading output meanwhile); false on
  // timeout.
  bool waitForEcho(bool on, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Sends a signal to the program.
  void signal(int number);
  // Reads the rest of the output and waits for the end (killing the program
  // after `timeout`); `out` holds the whole terminal output, `err` is empty.
  ProcessResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  // Reads what is available within `timeout`; false at end of output.
  bool readSome(std::chrono::milliseconds timeout);

  pid_t child_ = -1;
  int master_ = -1;
  bool finished_ = false;
  std::string output_;
};

}  // namespace e2e
