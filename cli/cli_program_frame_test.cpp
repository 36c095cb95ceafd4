/*
 * Tests CliProgramFrame's option parsing: the token option, its place in --help, the precedence
 * between VTRX_TOKEN and --token and between VTRX_CAFILE and --cafile, and the messages for a
 * missing token. The ParseOptions fixture clears both variables before and after each test, so no
 * environment leaks from one test into another, and it captures standard output and error through
 * StandardStreams. The loop tests build a fresh frame for each case.
 */
#include "cli/cli_program_frame.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "testserver/temporary_folder.h"
#include "test_support/standard_streams.h"
#include "testserver/test_certificate.h"

namespace po = boost::program_options;

namespace {

// Runs parseOptions of a CLI frame with one own option ("name,n") on the
// given command line, with VTRX_TOKEN and VTRX_CAFILE set as asked, and
// keeps what it wrote.
class ParseOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VTRX_TOKEN");
    unsetenv("VTRX_CAFILE");
  }
  void TearDown() override {
    unsetenv("VTRX_TOKEN");
    unsetenv("VTRX_CAFILE");
  }

  std::optional<int> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "VTRXtest");
    // The program's own option is added just before parseOptions, the same order a program's main
    // follows.
    frame.options().add_options()("name,n", po::value<std::string>(), "a name");
    return frame.parseOptions(static_cast<int>(args.size()), args.data());
  }

  std::string value(const char* name) const {
    // values() holds no entry for an option that was not given, so "<absent>" marks that case.
    return frame.values().count(name) ? frame.values()[name].as<std::string>() : "<absent>";
  }

  test_support::StandardStreams streams;
  CliProgramFrame frame{{"VTRXtest", "Usage: VTRXtest [options]", {"VTRXtest -n x", "VTRXtest"}}};
};

TEST_F(ParseOptions, TokenFromTheCommandLine) {
  EXPECT_EQ(std::nullopt, parse({"-t", "abc", "-n", "x"}));
  EXPECT_EQ("abc", value("token"));
  EXPECT_EQ("x", value("name"));
  // With VTRX_TOKEN unset, no command-line token is overridden.
  EXPECT_EQ(std::nullopt, frame.ignoredCommandLineValue("token"));
  // A successful parse writes nothing to either stream.
  EXPECT_EQ("", streams.out() + streams.err());
}

// VTRX_TOKEN wins over --token, even when it is empty, and suffices alone.
// Unlike the token, --cafile wins over VTRX_CAFILE (also over an empty
// one), as curl's --cacert wins over CURL_CA_BUNDLE.
TEST(CliProgramFrame, EnvironmentAndCommandLine) {
  // Two CA files, each of a certificate of its own.
  const testserver::TemporaryFolder folder;
  std::filesystem::create_directory(folder.path() + "/line");
  std::filesystem::create_directory(folder.path() + "/env");
  // Two real CA files in separate folders, so the expected cafile path shows which source won.
  const std::string lineCa = testserver::writeTestCertificate(folder.path() + "/line").caFile;
  const std::string envCa = testserver::writeTestCertificate(folder.path() + "/env").caFile;
  const char* const line = lineCa.c_str();
  const char* const env = envCa.c_str();
  const struct {
    const char* token;
    const char* cafile;
    std::vector<const char*> args;
    std::string expectedToken;
    std::string expectedCafile;
    std::optional<std::string> ignoredToken;
  } cases[] = {
      {"fromenv", nullptr, {"--token", "fromline"}, "fromenv", "<absent>", "fromline"},
      {"", nullptr, {"--token", "fromline"}, "", "<absent>", "fromline"},
      {"fromenv", nullptr, {}, "fromenv", "<absent>", std::nullopt},
      {"same", nullptr, {"-t", "same"}, "same", "<absent>", std::nullopt},
      {nullptr, nullptr, {"-t", "x", "--cafile", line}, "x", line, std::nullopt},
      {nullptr, env, {"-t", "x"}, "x", env, std::nullopt},
      {nullptr, env, {"-t", "x", "--cafile", line}, "x", line, std::nullopt},
      {nullptr, "", {"-t", "x", "--cafile", line}, "x", line, std::nullopt},
      // The file of VTRX_CAFILE is not read when --cafile wins over it.
      {nullptr, "/nonexistent/env.pem", {"-t", "x", "--cafile", line}, "x", line, std::nullopt},
  };
  // A case sets only the variables it names, and a null leaves that variable unset. Both variables
  // are unset at the end of each pass, ready for the next case.
  for (const auto& c : cases) {
    if (c.token != nullptr)
      setenv("VTRX_TOKEN", c.token, 1);
    if (c.cafile != nullptr)
      setenv("VTRX_CAFILE", c.cafile, 1);
    // A fresh frame for each case, so no parsed values carry over.
    CliProgramFrame frame{{"VTRXtest", "Usage: VTRXtest [options]", {}}};
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "VTRXtest");
    EXPECT_EQ(std::nullopt, frame.parseOptions(static_cast<int>(args.size()), args.data()));
    EXPECT_EQ(c.expectedToken, frame.values()["token"].as<std::string>());
    EXPECT_EQ(c.expectedCafile, frame.values().count("cafile")
                                    ? frame.values()["cafile"].as<std::string>()
                                    : "<absent>");
    // ignoredToken is the --token value that VTRX_TOKEN overrode. It is nullopt when both give the
    // same token or when --token was absent.
    EXPECT_EQ(c.ignoredToken, frame.ignoredCommandLineValue("token"));
    unsetenv("VTRX_TOKEN");
    unsetenv("VTRX_CAFILE");
  }
}

TEST_F(ParseOptions, OtherVariablesAreIgnored) {
  // Only the exact name VTRX_TOKEN counts. A lowercase name and a name with a suffix leave the
  // required token missing, so parsing returns 1.
  setenv("vtrx_token", "lower", 1);
  setenv("VTRX_TOKEN2", "suffix", 1);
  EXPECT_EQ(1, parse({}));
  unsetenv("vtrx_token");
  unsetenv("VTRX_TOKEN2");
}

TEST_F(ParseOptions, HelpPrintsUsageBeforeRequiredOptions) {
  // -h returns 0 and prints the usage even though the required token is missing.
  EXPECT_EQ(0, parse({"-h", "-v"}));
  const std::string usage = streams.out();
  // The usage line starts the output, at position 0.
  EXPECT_EQ(0u, usage.find("Usage: VTRXtest [options]\n"));
  EXPECT_NE(std::string::npos, usage.find("--help"));
  EXPECT_NE(std::string::npos,
            usage.find("Vantorix cli token (use VTRXgetToken to create a token)"));
  EXPECT_NE(std::string::npos, usage.find("--insecure"));
  EXPECT_NE(std::string::npos, usage.find("\n\nExamples:\n\nVTRXtest -n x\nVTRXtest\n"));
  // The help lists version, then token, then the program's own option, then cafile.
  EXPECT_LT(usage.find("--version"), usage.find("--token"));
  EXPECT_LT(usage.find("--token"), usage.find("--name"));
  EXPECT_LT(usage.find("--name"), usage.find("--cafile"));
  EXPECT_EQ("", streams.err());
}

// The frame's option errors (common/process/program_frame_test.cpp) for the token.
TEST(CliProgramFrame, TokenOptionErrorsShowMessageEmptyLineAndUsage) {
  // A missing option and a missing argument. Each message is followed by an empty line, and the
  // usage goes to standard output.
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{}, "the option '--token' is required but missing\n\n"},
      {{"-t"}, "the required argument for option '--token' is missing\n\n"},
  };
  for (const auto& [arguments, message] : cases) {
    test_support::StandardStreams streams;
    CliProgramFrame fresh{{"VTRXtest", "Usage: VTRXtest [options]", {"VTRXtest"}}};
    std::vector<const char*> args = arguments;
    args.insert(args.begin(), "VTRXtest");
    EXPECT_EQ(1, fresh.parseOptions(static_cast<int>(args.size()), args.data()));
    EXPECT_EQ(message, streams.err());
    EXPECT_EQ(0u, streams.out().find("Usage: VTRXtest [options]\n"));
    EXPECT_NE(std::string::npos, streams.out().find("Examples:\n\nVTRXtest\n"));
  }
}

}  // namespace
