/*
 * Turns one call's outcome into printed lines and an exit status, checking in order for no reply,
 * then a non-zero error number, then success with its optional listed names.
 */
#include "cli/command_outcome.h"

#include <iostream>

#include "common/process/error_line.h"
#include "common/process/failure_words.h"
#include "common/process/shown_text.h"
#include "common/process/standard_output.h"

int reportCommandOutcome(bool replied, int32_t errorNumber, const std::string& message,
                         const CallFailure& failure, const CommandOutcomeTexts& texts,
                         const ListedNames& listed) {
  if (!replied) {
    printErrorLine(failedChangeLine(texts.callFailed, failure, texts.nextStep));
    return 1;
  }
  // Checked only once a reply arrived; with errorNumber 0 the server's message is never printed.
  if (errorNumber != 0) {
    printErrorLine(texts.refusedBefore + message + "'!");
    return 1;
  }
  std::cout << shownOnStandardOutput(texts.succeeded) << std::endl;
  // The heading is printed only when there are names, so an empty list prints just the success
  // line.
  if (!listed.names.empty()) {
    std::cout << listed.heading << std::endl;
    for (const std::string& name : listed.names) {
      std::cout << '\t' << shownOnStandardOutput(name) << std::endl;
    }
  }
  // The server has made the change: a lost success line must not read as a
  // failed command.
  return finishStandardOutput(0, kStandardOutputLostAfterChange);
}
