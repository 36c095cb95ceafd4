#include "e2e/program_fixture.h"

namespace e2e {

Environment ServerTest::cliEnvironment() const {
  return Environment{{"VTRX_TOKEN", token()}, {"VTRX_CAFILE", caFile()}};
}

ProcessResult ServerTest::run(const std::string& program, const std::vector<std::string>& arguments,
                              const Environment& environment, const std::string& input) {
  return runProgram(programPath(program), arguments, environment, input);
}

ProcessResult ServerTest::runTypingWhen(const std::string& program,
                                        std::vector<std::string> arguments,
                                        const std::string& input,
                                        const std::function<bool()>& ready) {
  const bool tokenTool = program == "VTRXgetToken";
  if (tokenTool) {
    arguments.insert(arguments.begin(), {"--cafile", caFile(), "-o", std::to_string(port())});
  }
  return runProgramTypingWhen(programPath(program), arguments,
                              tokenTool ? Environment{} : cliEnvironment(), input, ready);
}

}  // namespace e2e
