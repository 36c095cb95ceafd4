#include "cli/password_prompt.h"

#include <iostream>
#include <optional>

#include "common/terminal/hidden_input.h"

bool promptPassword(std::string& password) {
  for (;;) {
    const std::optional<std::string> entry = promptHiddenLine(std::cout, "Password:");
    const std::optional<std::string> retyped =
        entry ? promptHiddenLine(std::cout, "Retype Password:") : std::nullopt;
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
