/*
 * Flushes standard output; on failure it ends via endByBrokenPipe if the reader is gone, otherwise
 * prints an error and yields status 1.
 */
#include "common/standard_output.h"

#include <iostream>

#include "common/broken_pipe.h"

bool flushStandardOutput() {
  if (std::cout.flush()) {
    return true;
  }
  if (standardOutputReaderGone()) {
    endByBrokenPipe();
  }
  std::cerr << "error while writing to standard output." << std::endl;
  return false;
}

int finishStandardOutput(int status) {
  return flushStandardOutput() ? status : 1;
}
