#include "cli/password_prompt.h"

#include <iostream>

#include "common/terminal/hidden_input.h"

bool promptPassword(std::string& password) {
  for (;;) {
    const HiddenLine entry = promptHiddenLine(std::cout, "Password:");
    const HiddenLine retyped =
        entry.isLine() ? promptHiddenLine(std::cout, "Retype Password:") : entry;
    if (!retyped.isLine()) {
      std::cerr << noLineMessage(retyped) << std::endl;
      return false;
    }
    if (entry.text == retyped.text) {
      password = entry.text;
      return true;
    }
    std::cout << "Entered passwords do not match!" << std::endl;
  }
}
