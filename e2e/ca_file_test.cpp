// A CA file that cannot serve, end to end: each of the nine programs says
// what is wrong with it, named after the option or the variable that gave
// it, before it contacts any server; --insecure checks no file.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;

// The first run of each program, VTRXgetToken's the one that prompts for
// the password, so that a check after the prompt would show.
std::vector<e2e::ProgramRun> everyProgram() {
  std::vector<e2e::ProgramRun> runs = e2e::onePerProgram();
  for (const e2e::ProgramRun& prompted : e2e::promptedRuns()) {
    for (e2e::ProgramRun& run : runs) {
      if (run.program == "VTRXgetToken" && prompted.program == run.program) {
        run = prompted;
      }
    }
  }
  return runs;
}

class CaFileTest : public e2e::ServerTest, public testing::WithParamInterface<e2e::ProgramRun> {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
    server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  }

  // Runs the program with options before its arguments (VTRXgetToken's
  // after -o and the host), and VTRX_CAFILE set to caFileVariable when
  // given.
  ProcessResult runWith(const std::vector<std::string>& options,
                        const std::optional<std::string>& caFileVariable) {
    const e2e::ProgramRun& program = GetParam();
    std::vector<std::string> arguments = options;
    e2e::Environment environment;
    if (program.program == "VTRXgetToken") {
      arguments.insert(arguments.end(), {"-o", std::to_string(port()), "127.0.0.1"});
    } else {
      environment["VTRX_TOKEN"] = token();
    }
    arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
    if (caFileVariable) {
      environment["VTRX_CAFILE"] = *caFileVariable;
    }
    return run(program.program, arguments, environment, program.input);
  }
};

TEST_P(CaFileTest, ACaFileThatCannotServeIsNamedBeforeAnyServerIsContacted) {
  const std::string noCertificate = temporaryFolder() + "/no-certificate.pem";
  std::ofstream(noCertificate) << "no certificate here\n";
  const struct {
    const char* what;
    std::string path;
    std::string reason;
  } files[] = {
      {"missing", temporaryFolder() + "/missing.pem", "No such file or directory"},
      {"a directory", temporaryFolder(), "Is a directory"},
      {"no certificate in it", noCertificate, "no certificate or crl found"},
  };
  for (const auto& file : files) {
    // The file named by the option, or by the variable.
    const struct {
      const char* name;
      std::vector<std::string> options;
      std::optional<std::string> variable;
    } sources[] = {
        {"--cafile", {"--cafile", file.path}, std::nullopt},
        {"VTRX_CAFILE", {}, file.path},
    };
    for (const auto& source : sources) {
      const ProcessResult r = runWith(source.options, source.variable);
      EXPECT_TRUE(r.exitedWith(1)) << file.what << " by " << source.name << "\n" << r.describe();
      EXPECT_EQ(std::string(source.name) + " '" + file.path +
                    "': cannot load trusted certificates: " + file.reason + "\n",
                r.err);
      EXPECT_EQ("", r.out) << file.what << " by " << source.name;
    }
  }
  EXPECT_EQ(0, server().acceptedConnections());
  EXPECT_TRUE(server().calls().calls().empty());
}

// --insecure checks no certificate of the server, and so no CA file.
TEST_P(CaFileTest, InsecureChecksNoCaFile) {
  const std::string missing = temporaryFolder() + "/missing.pem";
  const ProcessResult r = runWith({"--insecure", "--cafile", missing}, missing);
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(0u, r.err.rfind("WARNING: --insecure: the server's certificate is not verified\n", 0))
      << r.err;
  EXPECT_FALSE(server().calls().calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, CaFileTest, testing::ValuesIn(everyProgram()),
                         [](const testing::TestParamInfo<e2e::ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
