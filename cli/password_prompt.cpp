#include "cli/password_prompt.h"

#include <iostream>

#include "common/process/error_line.h"
#include "common/terminal/hidden_input.h"

bool promptPassword(std::string& password) {
  for (;;) {
    const HiddenLine entry = promptHiddenLine(std::cout, "Password:");
    const HiddenLine retyped =
        entry.isLine() ? promptHiddenLine(std::cout, "Retype Password:") : entry;
    if (!retyped.isLine()) {
      printErrorLine(noLineMessage(retyped));
      return false;
    }
    if (entry.text == retyped.text) {
      password = entry.text;
      return true;
    }
    std::cout << "Entered passwords do not match!" << std::endl;
  }
}
