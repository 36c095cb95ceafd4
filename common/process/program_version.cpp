/*
 * Writes one program's version line from the suite's version and commit constants.
 */
#include "common/process/program_version.h"

void printVersionLine(std::ostream& out, const std::string& program) {
  out << program << " " << kSuiteVersion << " (commit " << kSuiteCommit << " )" << std::endl;
}
