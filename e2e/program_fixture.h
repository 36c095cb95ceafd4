// The fixture of end-to-end tests: the test server fixture of test_support
// (a fresh server on 127.0.0.1 for each test, with a session it accepts and
// its token), plus the environment that lets a CLI program reach it and a
// way to run the programs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "e2e/process_runner.h"
#include "e2e/program_runs.h"
#include "test_support/test_server_fixture.h"

namespace e2e {

using test_support::makeToken;

class ServerTest : public test_support::TestServerFixture {
 protected:
  // VTRX_TOKEN set to token() and VTRX_CAFILE to caFile(): what a CLI
  // program needs to reach the server.
  Environment cliEnvironment() const;

  // Runs a program of this project (see programPath) as runProgram does.
  ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                    const Environment& environment, const std::string& input = "");

  // What makes a run of the program table reach the server at host:port:
  // VTRXgetToken's arguments after --cafile, -o and the host; a CLI
  // program's environment with a token of session() for host:port, and
  // VTRX_CAFILE.
  struct Reach {
    std::vector<std::string> arguments;
    Environment environment;
  };
  Reach reaching(const ProgramRun& programRun, const std::string& host, uint16_t port) const;

  // Runs a run of the program table against this server, or against
  // host:port, with its input.
  ProcessResult run(const ProgramRun& programRun);
  ProcessResult runAgainst(const ProgramRun& programRun, const std::string& host, uint16_t port);

  // Runs a run of the program table against this server with its standard
  // descriptor `descriptor` started as `start` says (see
  // runProgramWithDescriptor).
  ProcessResult runWithDescriptor(const ProgramRun& programRun, int descriptor,
                                  StandardStart start);

  // Runs a run of the program table against this server with standard
  // input on `input` and an address space of at most addressSpaceLimit
  // bytes (see runProgramWithinAddressSpace), killed after timeout.
  ProcessResult runLimited(const ProgramRun& programRun, int input, size_t addressSpaceLimit,
                           std::chrono::milliseconds timeout);

  // Runs a run of the program table against this server as a user who
  // types its input once ready says so (see runProgramTypingWhen).
  ProcessResult runTypingWhen(const ProgramRun& programRun, const std::function<bool()>& ready);
};

// A ServerTest whose server holds what the runs of the program table
// expect: the demonstration users and the administrator CORP\boss
// (password quietcloak).
class SeededServerTest : public ServerTest {
 protected:
  void SetUp() override;
};

}  // namespace e2e
