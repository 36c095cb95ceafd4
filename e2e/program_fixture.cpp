#include "e2e/program_fixture.h"

namespace e2e {

Environment ServerTest::cliEnvironment() const {
  return Environment{{"VTRX_TOKEN", token()}, {"VTRX_CAFILE", caFile()}};
}

ProcessResult ServerTest::run(const std::string& program, const std::vector<std::string>& arguments,
                              const Environment& environment, const std::string& input) {
  return runProgram(programPath(program), arguments, environment, input);
}

ServerTest::Reach ServerTest::reaching(const ProgramRun& programRun, const std::string& host,
                                       uint16_t port) const {
  if (programRun.program == "VTRXgetToken") {
    std::vector<std::string> arguments = {"--cafile", caFile(), "-o", std::to_string(port), host};
    arguments.insert(arguments.end(), programRun.arguments.begin(), programRun.arguments.end());
    return {arguments, {}};
  }
  // Other programs keep their row's arguments as they are. The token is made here for host and
  // port rather than taken from token(), so a run through runAgainst carries a token for the host
  // it is aimed at.
  return {programRun.arguments,
          {{"VTRX_TOKEN", makeToken(host, port, session())}, {"VTRX_CAFILE", caFile()}}};
}

ProcessResult ServerTest::run(const ProgramRun& programRun) {
  return runAgainst(programRun, "127.0.0.1", port());
}

ProcessResult ServerTest::runAgainst(const ProgramRun& programRun, const std::string& host,
                                     uint16_t port) {
  const Reach reach = reaching(programRun, host, port);
  return runProgram(programPath(programRun.program), reach.arguments, reach.environment,
                    programRun.input);
}

ProcessResult ServerTest::runWithDescriptor(const ProgramRun& programRun, int descriptor,
                                            StandardStart start) {
  const Reach reach = reaching(programRun, "127.0.0.1", port());
  return runProgramWithDescriptor(descriptor, start, programPath(programRun.program),
                                  reach.arguments, reach.environment, programRun.input);
}

ProcessResult ServerTest::runLimited(const ProgramRun& programRun, int input,
                                     size_t addressSpaceLimit, std::chrono::milliseconds timeout) {
  const Reach reach = reaching(programRun, "127.0.0.1", port());
  return runProgramWithinAddressSpace(addressSpaceLimit, input, programPath(programRun.program),
                                      reach.arguments, reach.environment, timeout);
}

ProcessResult ServerTest::runTypingWhen(const ProgramRun& programRun,
                                        const std::function<bool()>& ready) {
  const Reach reach = reaching(programRun, "127.0.0.1", port());
  return runProgramTypingWhen(programPath(programRun.program), reach.arguments, reach.environment,
                              programRun.input, ready);
}

void SeededServerTest::SetUp() {
  // The base setup runs first, so that server() refers to this test's fresh server before the
  // demonstration data and the administrator are written to it.
  ServerTest::SetUp();
  server().database().seedDemo();
  server().accounts().addAdministrator("CORP", "boss", "quietcloak");
}

}  // namespace e2e
