/*
 * Reads a password twice with echo off through promptHiddenLine and turns an answer that is no
 * password into the line written on standard error. promptPassword works one round at a time. When
 * the first entry is no line, the retype prompt is skipped and that entry's outcome is reported.
 * When the two entries differ, the mismatch is said on standard output and a new round starts. The
 * password argument is written only when the two entries match.
 */
#include "cli/password_prompt.h"

#include <iostream>

#include <unistd.h>

#include "common/process/error_line.h"
#include "common/process/failure_words.h"
#include "common/terminal/hidden_prompt.h"

LineRead promptPasswordLine(std::ostream& out, const char* prompt) {
  return promptHiddenLine(out, prompt, kPasswordLineLimit);
}

// The wording follows the outcome. Every outcome other than too long or possibly cut by the
// terminal, input ended included, gets the input-ended line.
std::string noPasswordLine(const LineRead& answer) {
  switch (answer.outcome) {
    case LineRead::Outcome::kTooLong:
      return passwordTooLongLine(kPasswordLineLimit);
    case LineRead::Outcome::kMayBeCut:
      return passwordCutByTerminalLine(kTerminalLineLimit, kPasswordLineLimit);
    default:
      return passwordInputEndedLine();
  }
}

bool promptPassword(std::string& password) {
  // A script that sends standard output elsewhere sees only standard
  // error: the mismatch that kept the prompt asking goes into its line.
  const bool fromTerminal = isatty(STDIN_FILENO) == 1;
  // Set at the first mismatch and never reset, so an input end in any later round counts as one
  // after a mismatch.
  bool mismatched = false;
  for (;;) {
    // When entry is no line, retyped is a copy of it, so the single check below handles a failure
    // at either prompt.
    const LineRead entry = promptPasswordLine(std::cout, "Password:");
    const LineRead retyped =
        entry.isLine() ? promptPasswordLine(std::cout, "Retype Password:") : entry;
    if (!retyped.isLine()) {
      // Only an input end after a mismatch on a non-terminal input gets the mismatch wording;
      // too-long and possibly cut entries keep their own line even after a mismatch.
      const bool endedAfterMismatch =
          mismatched && !fromTerminal && retyped.outcome == LineRead::Outcome::kInputEnded;
      printErrorLine(endedAfterMismatch ? passwordInputEndedAfterMismatchLine()
                                        : noPasswordLine(retyped));
      return false;
    }
    if (entry.text == retyped.text) {
      password = entry.text;
      return true;
    }
    std::cout << "Entered passwords do not match!" << std::endl;
    mismatched = true;
  }
}
