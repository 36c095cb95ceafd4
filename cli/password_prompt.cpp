#include "cli/password_prompt.h"

#include <iostream>
#include <optional>

#include "common/hidden_input.h"

const char kPasswordInputEndedMessage[] =
    "no password entered: standard input ended at the password prompt!";

namespace {

// Writes the prompt, reads one hidden line and ends the output line that the
// unechoed line end left open.
std::optional<std::string> askHidden(const char* prompt) {
  std::cout << prompt << std::flush;
  std::optional<std::string> entry = readHiddenLine();
  std::cout << std::endl;
  return entry;
}

}  // namespace

bool promptPassword(std::string& password) {
  for (;;) {
    const std::optional<std::string> entry = askHidden("Password:");
    const std::optional<std::string> retyped = entry ? askHidden("Retype Password:") : std::nullopt;
    if (!retyped) {
      std::cerr << kPasswordInputEndedMessage << std::endl;
      return false;
    }
    if (*entry == *retyped) {
      password = *entry;
      return true;
    }
    std::cout << "Entered passwords do not match!" << std::endl;
  }
}
