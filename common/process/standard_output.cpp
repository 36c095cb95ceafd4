/*
 * Flushes standard output and turns a failed flush into status 1, unless the reader is gone, in
 * which case endByBrokenPipe runs before lostMessage is printed.
 */
#include "common/process/standard_output.h"

#include <iostream>

#include "common/process/broken_pipe.h"
#include "common/process/error_line.h"

bool flushStandardOutput(const char* lostMessage) {
  if (std::cout.flush()) {
    return true;
  }
  if (standardOutputReaderGone()) {
    endByBrokenPipe();
  }
  printErrorLine(lostMessage);
  return false;
}

int finishStandardOutput(int status, const char* lostMessage) {
  return flushStandardOutput(lostMessage) ? status : 1;
}
