#include "e2e/program_fixture.h"

namespace e2e {

Environment ServerTest::cliEnvironment() const {
  return Environment{{"VTRX_TOKEN", token()}, {"VTRX_CAFILE", caFile()}};
}

ProcessResult ServerTest::run(const std::string& program, const std::vector<std::string>& arguments,
                              const Environment& environment, const std::string& input) {
  return runProgram(programPath(program), arguments, environment, input);
}

}  // namespace e2e
