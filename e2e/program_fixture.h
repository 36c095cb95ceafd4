// The fixture of end-to-end tests: the test server fixture of test_support
// (a fresh server on 127.0.0.1 for each test, with a session it accepts and
// its token), plus the environment that lets a CLI program reach it and a
// way to run the programs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e/process_runner.h"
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

  // Runs a program against the server as a user who types input once ready
  // says so (see runProgramTypingWhen): VTRXgetToken with --cafile and -o
  // before arguments (which name the server and the user), a CLI program
  // with cliEnvironment().
  ProcessResult runTypingWhen(const std::string& program, std::vector<std::string> arguments,
                              const std::string& input, const std::function<bool()>& ready);
};

}  // namespace e2e
