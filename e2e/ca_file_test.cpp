// A CA file that cannot serve, end to end: each of the nine programs says
// what is wrong with it, named after the option or the variable that gave
// it, before it contacts any server; --insecure checks no file.
#include <algorithm>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;

// A program and arguments with which it calls the server seeded with the
// demonstration users and the administrator CORP\boss.
struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
};

void PrintTo(const ProgramRun& run, std::ostream* out) {
  *out << run.program;
}

// VTRXgetToken logging on (its password typed at the prompt), and each CLI
// program as the first of its wrappers runs it.
std::vector<ProgramRun> everyProgram() {
  std::vector<ProgramRun> runs = {{"VTRXgetToken", {"-t", "127.0.0.1", "CORP\\boss"}}};
  for (const e2e::Wrapper& wrapper : e2e::wrappers()) {
    const bool listed = std::any_of(runs.begin(), runs.end(), [&wrapper](const ProgramRun& run) {
      return run.program == wrapper.program;
    });
    if (!listed) {
      runs.push_back({wrapper.program, wrapper.arguments});
    }
  }
  return runs;
}

class CaFileTest : public e2e::ServerTest, public testing::WithParamInterface<ProgramRun> {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
    server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  }

  // Runs the program with options before its arguments, VTRX_CAFILE set to
  // caFileVariable when given, and VTRXgetToken's password ready on
  // standard input.
  ProcessResult runWith(const std::vector<std::string>& options,
                        const std::optional<std::string>& caFileVariable) {
    const ProgramRun& program = GetParam();
    std::vector<std::string> arguments = options;
    e2e::Environment environment;
    if (program.program == "VTRXgetToken") {
      arguments.insert(arguments.end(), {"-o", std::to_string(port())});
    } else {
      environment["VTRX_TOKEN"] = token();
    }
    arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
    if (caFileVariable) {
      environment["VTRX_CAFILE"] = *caFileVariable;
    }
    return run(program.program, arguments, environment, "quietcloak\n");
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

INSTANTIATE_TEST_SUITE_P(Programs, CaFileTest, testing::ValuesIn(everyProgram()));

}  // namespace
