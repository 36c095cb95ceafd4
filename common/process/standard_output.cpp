#include "common/process/standard_output.h"

#include <iostream>

#include "common/process/broken_pipe.h"

const char kStandardOutputLost[] = "error while writing to standard output.";
const char kStandardOutputLostAfterChange[] =
    "error while writing to standard output (the change was made).";

bool flushStandardOutput(const char* lostMessage) {
  if (std::cout.flush()) {
    return true;
  }
  if (standardOutputReaderGone()) {
    endByBrokenPipe();
  }
  std::cerr << lostMessage << std::endl;
  return false;
}

int finishStandardOutput(int status, const char* lostMessage) {
  return flushStandardOutput(lostMessage) ? status : 1;
}
