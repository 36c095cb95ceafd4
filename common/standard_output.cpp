#include "common/standard_output.h"

#include <iostream>

bool flushStandardOutput() {
  if (std::cout.flush()) {
    return true;
  }
  std::cerr << "error while writing to standard output." << std::endl;
  return false;
}
