#include "cli/command_outcome.h"

#include <iostream>

#include "common/process/standard_output.h"

int reportCommandOutcome(bool replied, int32_t errorNumber, const std::string& message,
                         const CommandOutcomeTexts& texts,
                         const std::vector<std::string>& details) {
  if (!replied) {
    std::cerr << texts.callFailed << std::endl;
    return 1;
  }
  if (errorNumber != 0) {
    std::cerr << texts.refusedBefore << message << "'!" << std::endl;
    return 1;
  }
  std::cout << texts.succeeded << std::endl;
  for (const std::string& line : details) {
    std::cout << line << std::endl;
  }
  // The server has made the change: a lost success line must not read as a
  // failed command.
  return finishStandardOutput(0, kStandardOutputLostAfterChange);
}
