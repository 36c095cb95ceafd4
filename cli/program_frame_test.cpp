/*
 * Tests the frame's option parsing: where the token and cafile come from and which one wins, help,
 * version, option errors, and the SIGPIPE setting made by the constructor. The fixture points
 * std::cout and std::cerr at string streams and clears VTRX_TOKEN and VTRX_CAFILE before and after
 * each test, so no variable carries over between tests. parse puts a program name in front and
 * adds the name option before parsing, so the fixture's frame takes one parse per test. Tests that
 * parse several times build a fresh frame each time.
 */
#include "cli/program_frame.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

namespace po = boost::program_options;

namespace {

// Runs parseOptions of a frame with one own option ("name,n") on the given
// command line, with VTRX_TOKEN and VTRX_CAFILE set as asked, and keeps what
// it wrote.
class ParseOptions : public ::testing::Test {
 protected:
  // Clearing both variables first keeps the environment the tests run in from supplying a token or
  // a cafile.
  void SetUp() override {
    unsetenv("VTRX_TOKEN");
    unsetenv("VTRX_CAFILE");
    oldOut = std::cout.rdbuf(out.rdbuf());
    oldErr = std::cerr.rdbuf(err.rdbuf());
  }
  // Restores the original buffers, since the string streams are destroyed with the fixture and
  // later output must not go to them.
  void TearDown() override {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    unsetenv("VTRX_TOKEN");
    unsetenv("VTRX_CAFILE");
  }

  // Each call adds name,n to the frame's table again; args[0] is the program name that argv has in
  // front.
  std::optional<int> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "VTRXtest");
    frame.options().add_options()("name,n", po::value<std::string>(), "a name");
    return frame.parseOptions(static_cast<int>(args.size()), args.data());
  }

  // "<absent>" marks an option missing from the map, which keeps it apart from an empty value such
  // as the one in EmptyEnvironmentTokenWins.
  std::string value(const char* name) const {
    return frame.values().count(name) ? frame.values()[name].as<std::string>() : "<absent>";
  }

  // The two examples are the ones HelpPrintsUsageBeforeRequiredOptions looks for at the end of the
  // usage text.
  CliProgramFrame frame{{"VTRXtest", "Usage: VTRXtest [options]", {"VTRXtest -n x", "VTRXtest"}}};
  std::ostringstream out;
  std::ostringstream err;
  std::streambuf* oldOut = nullptr;
  std::streambuf* oldErr = nullptr;
};

// Both the short option forms and the program's own option are parsed, and nothing is written.
TEST_F(ParseOptions, TokenFromTheCommandLine) {
  EXPECT_EQ(std::nullopt, parse({"-t", "abc", "-n", "x"}));
  EXPECT_EQ("abc", value("token"));
  EXPECT_EQ("x", value("name"));
  EXPECT_EQ("", out.str() + err.str());
}

// VTRX_TOKEN is read before the command line, so its value is the one kept over --token.
TEST_F(ParseOptions, EnvironmentTokenWinsEvenWhenEmpty) {
  setenv("VTRX_TOKEN", "fromenv", 1);
  EXPECT_EQ(std::nullopt, parse({"--token", "fromline"}));
  EXPECT_EQ("fromenv", value("token"));
}

// An empty but set VTRX_TOKEN still wins, leaving the token empty rather than taking "fromline".
TEST_F(ParseOptions, EmptyEnvironmentTokenWins) {
  setenv("VTRX_TOKEN", "", 1);
  EXPECT_EQ(std::nullopt, parse({"--token", "fromline"}));
  EXPECT_EQ("", value("token"));
}

// The environment alone satisfies the required token option.
TEST_F(ParseOptions, EnvironmentTokenAloneSuffices) {
  setenv("VTRX_TOKEN", "fromenv", 1);
  EXPECT_EQ(std::nullopt, parse({}));
  EXPECT_EQ("fromenv", value("token"));
}

// Without VTRX_CAFILE, --cafile is taken as given.
TEST_F(ParseOptions, CafileFromEnvironmentOrCommandLine) {
  EXPECT_EQ(std::nullopt, parse({"-t", "x", "--cafile", "/line.pem"}));
  EXPECT_EQ("/line.pem", value("cafile"));
}

TEST_F(ParseOptions, CafileEnvironmentMapsLikeTheToken) {
  setenv("VTRX_CAFILE", "/env.pem", 1);
  EXPECT_EQ(std::nullopt, parse({"-t", "x"}));
  EXPECT_EQ("/env.pem", value("cafile"));
}

// Unlike the token, --cafile wins over the environment, as curl's --cacert
// wins over CURL_CA_BUNDLE; also over an empty VTRX_CAFILE.
TEST_F(ParseOptions, CafileOptionWinsOverTheEnvironment) {
  for (const char* environment : {"/env.pem", ""}) {
    CliProgramFrame fresh{{"VTRXtest", "Usage: VTRXtest [options]", {}}};
    setenv("VTRX_CAFILE", environment, 1);
    const char* args[] = {"VTRXtest", "-t", "x", "--cafile", "/line.pem"};
    EXPECT_EQ(std::nullopt, fresh.parseOptions(5, args));
    EXPECT_EQ("/line.pem", fresh.values()["cafile"].as<std::string>()) << environment;
  }
}

// Neither near-miss name maps to the token, so the required token is missing and parsing ends with
// status 1.
TEST_F(ParseOptions, OtherVariablesAreIgnored) {
  setenv("vtrx_token", "lower", 1);
  setenv("VTRX_TOKEN2", "suffix", 1);
  EXPECT_EQ(1, parse({}));
  unsetenv("vtrx_token");
  unsetenv("VTRX_TOKEN2");
}

// Help wins over version and is answered although the required token is absent, with nothing on
// standard error.
TEST_F(ParseOptions, HelpPrintsUsageBeforeRequiredOptions) {
  EXPECT_EQ(0, parse({"-h", "-v"}));
  const std::string usage = out.str();
  EXPECT_EQ(0u, usage.find("Usage: VTRXtest [options]\n"));
  EXPECT_NE(std::string::npos, usage.find("--help"));
  EXPECT_NE(std::string::npos, usage.find("Vantorix cli token (use VTRXgetToken to create a token)"));
  EXPECT_NE(std::string::npos, usage.find("--insecure"));
  EXPECT_NE(std::string::npos, usage.find("\n\nExamples:\n\nVTRXtest -n x\nVTRXtest\n"));
  // The two order checks hold the table layout: token first, the program's options next, cafile
  // last.
  EXPECT_LT(usage.find("--token"), usage.find("--name"));
  EXPECT_LT(usage.find("--name"), usage.find("--cafile"));
  EXPECT_EQ("", err.str());
}

TEST_F(ParseOptions, VersionLine) {
  EXPECT_EQ(0, parse({"--version"}));
  // The exact line with a single newline and nothing on standard error.
  EXPECT_EQ("VTRXtest 1.3.1482.0 (commit 33e2975c )\n", out.str());
}

// Each error gives its message and an empty line on standard error and the full usage text on
// standard output.
TEST_F(ParseOptions, OptionErrorsShowMessageEmptyLineAndUsage) {
  const struct {
    std::vector<const char*> args;
    std::string message;
  } cases[] = {
      {{}, "the option '--token' is required but missing\n\n"},
      {{"-t", "x", "extra"}, "too many positional options have been specified on the command line\n\n"},
      {{"-t", "x", "--bogus"}, "unrecognised option '--bogus'\n\n"},
      {{"-t"}, "the required argument for option '--token' is missing\n\n"},
      {{"-t", "x", "--insecure=1"}, "option '--insecure' does not take any arguments\n\n"},
  };
  for (const auto& c : cases) {
    // Emptying both streams lets each case be checked on its own output.
    out.str("");
    err.str("");
    CliProgramFrame fresh{{"VTRXtest", "Usage: VTRXtest [options]", {"VTRXtest"}}};
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "VTRXtest");
    EXPECT_EQ(1, fresh.parseOptions(static_cast<int>(args.size()), args.data()));
    EXPECT_EQ(c.message, err.str());
    EXPECT_EQ(0u, out.str().find("Usage: VTRXtest [options]\n"));
    EXPECT_NE(std::string::npos, out.str().find("Examples:\n\nVTRXtest\n"));
  }
}

// A server that closes the connection between two calls must make the next
// write fail, not end the program through SIGPIPE.
TEST(CliProgramFrame, IgnoresBrokenPipe) {
  // Restoring the default first makes the check see the constructor's effect rather than an
  // earlier ignore.
  std::signal(SIGPIPE, SIG_DFL);
  CliProgramFrame frame{{"VTRXtest", "Usage: VTRXtest [options]", {}}};
  struct sigaction current {};
  // A null new action makes sigaction only read the current one.
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(SIG_IGN, current.sa_handler);
}

}  // namespace
