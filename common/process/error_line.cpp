#include "common/process/error_line.h"

#include <iostream>

#include "common/process/shown_text.h"

void printErrorLine(const std::string& line) {
  std::cerr << shownOnStandardError(line) << std::endl;
  if (!std::cerr) {
    // Nothing more can be said about a lost failure line; the stream is
    // made ready for the next one.
    std::cerr.clear();
  }
}
