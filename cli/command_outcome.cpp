#include "cli/command_outcome.h"

#include <iostream>

int reportCommandOutcome(bool replied, int32_t errorNumber, const std::string& message,
                         const CommandOutcomeTexts& texts) {
  if (!replied) {
    std::cerr << texts.callFailed << std::endl;
    return 1;
  }
  if (errorNumber != 0) {
    std::cerr << texts.refusedBefore << message << "'!" << std::endl;
    return 1;
  }
  std::cout << texts.succeeded << std::endl;
  return 0;
}
