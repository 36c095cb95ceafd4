/*
 * Tests ProgramFrame from the outside. Each test builds a Frame, which registers one required
 * option "name" (also the single positional) on a ProgramFrame, then parses an argument vector
 * with the program name put in front. parse returns 0 when help or version ends the program, 1 on
 * an option error, and nullopt when parsing succeeded and the program goes on. StandardStreams
 * captures both streams so the exact texts can be compared. reachServer is driven through
 * StandInConnection, whose open and isSupported answer from a StandInAnswers and keep its failure,
 * so each failure kind can be matched to its one-line message.
 */
#include "common/process/program_frame.h"

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>
#include <boost/program_options/errors.hpp>

#include "common/process/failure_words.h"
#include "common/tls/peer_verification_options.h"
#include "test_support/standard_streams.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace po = boost::program_options;

namespace {

// The name, usage line and example lines that help prints; kUsage below is built from the same
// pieces, so changing one means changing the other.
const ProgramTexts kProgram{
    "VTRXtest", "Usage: VTRXtest [options] <name>", {"VTRXtest -n x", "VTRXtest x"}};

// Order matters: the test's own "name" option sits between the frame's help and version options
// and its cafile and insecure options. The --cafile description wraps onto a second, indented
// line.
const std::string kOptionTable =
    "  -h [ --help ]         print help\n"
    "  -v [ --version ]      print version\n"
    "  -n [ --name ] arg     a name\n"
    "  --cafile arg          trust the certificates in this PEM file instead of the \n"
    "                        system's (or set VTRX_CAFILE)\n"
    "  --insecure            do not verify the server's certificate (unsafe)\n";

// The usage line, the option table, then an empty line, "Examples:", another empty line, and one
// line for each example.
const std::string kUsage = "Usage: VTRXtest [options] <name>\n" + kOptionTable +
                           "\nExamples:\n\nVTRXtest -n x\nVTRXtest x\n";

// Reads VTRXTEST_FIRST as "name" before the command line and VTRXTEST_LAST
// as "other" after it.
EnvironmentOptions testEnvironment() {
  // Each lambda answers, for an environment variable's name, the option it sets, or an empty
  // string for none; each maps only one variable.
  return {[](const std::string& variable) { return variable == "VTRXTEST_FIRST" ? "name" : ""; },
          [](const std::string& variable) { return variable == "VTRXTEST_LAST" ? "other" : ""; }};
}

// A frame with one required own option, "name,n", also positional; the
// notifier of "check" throws what the test asks for.
class Frame {
 public:
  // The default EnvironmentOptions carries no readers, so such a frame ignores the environment.
  // Adding "name" as one positional makes the first bare argument fill it, and a second one "too
  // many positional options".
  explicit Frame(EnvironmentOptions environment = {}) : frame(kProgram, std::move(environment)) {
    // required() turns a missing name into an option error, yet help and version still return 0
    // without it, as the help test shows.
    frame.options().add_options()("name,n", po::value(&name)->required(), "a name");
    frame.positionals().add("name", 1);
  }
  // args is taken by value so the program name can go in at argv[0], as on a real command line;
  // the vector lives through the call.
  std::optional<int> parse(std::vector<const char*> args) {
    args.insert(args.begin(), "VTRXtest");
    return frame.parseOptions(static_cast<int>(args.size()), args.data());
  }

  ProgramFrame frame;
  // Filled through po::value(&name) once parsing succeeds; it stays empty otherwise.
  std::string name;
};

// Both "-h" and "--help -v" print only the usage, so help wins over version when both are given.
TEST(ProgramFrame, HelpPrintsTheUsageTextBeforeRequiredOptions) {
  for (const std::vector<const char*>& args :
       std::vector<std::vector<const char*>>{{"-h"}, {"--help", "-v"}}) {
    test_support::StandardStreams streams;
    EXPECT_EQ(0, Frame().parse(args));
    EXPECT_EQ(kUsage, streams.out());
    EXPECT_EQ("", streams.err());
  }
}

// The expected text follows printVersionLine's format, including the space before the closing
// parenthesis.
TEST(ProgramFrame, VersionLine) {
  test_support::StandardStreams streams;
  EXPECT_EQ(0, Frame().parse({"--version"}));
  EXPECT_EQ("VTRXtest 1.3.1482.0 (commit 33e2975c )\n", streams.out());
  EXPECT_EQ("", streams.err());
}

// Every option error returns 1 and writes the library's message and an empty line to standard
// error, then the whole usage to standard output. "-n" alone lacks its argument, and
// "--insecure=1" gives a switch a value.
TEST(ProgramFrame, OptionErrorsShowMessageEmptyLineAndUsage) {
  const struct {
    std::vector<const char*> args;
    std::string message;
  } cases[] = {
      {{}, "the option '--name' is required but missing\n\n"},
      {{"x", "extra"}, "too many positional options have been specified on the command line\n\n"},
      {{"x", "--bogus"}, "unrecognised option '--bogus'\n\n"},
      {{"-n"}, "the required argument for option '--name' is missing\n\n"},
      {{"x", "--insecure=1"}, "option '--insecure' does not take any arguments\n\n"},
  };
  for (const auto& c : cases) {
    test_support::StandardStreams streams;
    EXPECT_EQ(1, Frame().parse(c.args));
    EXPECT_EQ(c.message, streams.err());
    EXPECT_EQ(kUsage, streams.out());
  }
}

// A program's own check of a value, in a notifier, fails as an option error;
// a failure that is no standard exception shows the option table alone.
TEST(ProgramFrame, NotifierFailuresAreOptionErrors) {
  // The notifier fires even though only "x" is given, because boost passes default values to
  // notifiers too; the default 1 is enough to throw.
  for (const bool standard : {true, false}) {
    test_support::StandardStreams streams;
    Frame frame;
    frame.frame.options().add_options()(
        "check", po::value<int>()->default_value(1)->notifier([standard](int) {
          if (standard)
            throw po::invalid_option_value("7");
          throw 7;
        }),
        "a checked value");
    EXPECT_EQ(1, frame.parse({"x"}));
    if (standard) {
      EXPECT_EQ("the argument ('7') for option is invalid\n\n", streams.err());
      // Checking only that stdout starts with the usage line leaves room for the table, which now
      // also lists --check.
      EXPECT_EQ(0u, streams.out().find("Usage: VTRXtest [options] <name>\n"));
    } else {
      EXPECT_EQ("Unknown exception caught!\n", streams.err());
      // The option table starts at offset 0, and no "Usage:" line appears anywhere.
      EXPECT_EQ(0u, streams.out().find("  -h [ --help ]"));
      EXPECT_EQ(std::string::npos, streams.out().find("Usage:"));
    }
  }
}

TEST(ProgramFrame, WithoutReadersTheEnvironmentIsIgnored) {
  // The variable is set before the frame exists, yet name is still reported missing, so no reader
  // means no lookup.
  setenv("VTRXTEST_FIRST", "fromenv", 1);
  Frame frame;
  test_support::StandardStreams streams;
  EXPECT_EQ(1, frame.parse({}));
  EXPECT_EQ("the option '--name' is required but missing\n\n", streams.err());
  unsetenv("VTRXTEST_FIRST");
}

// The environment read first wins over the command line (and says so when
// the two differ); the command line wins over the environment read last.
TEST(ProgramFrame, EnvironmentReadFirstWinsAndReadLastLoses) {
  // first is VTRXTEST_FIRST's value, or nullptr for unset. ignored is the command line's value
  // that the environment overrode, or nullopt when nothing was set aside. An empty VTRXTEST_FIRST
  // still wins over "line", and an empty "-n" value that differs from "env" is reported as "".
  // Equal values ("same") report nothing.
  const struct {
    const char* first;
    std::vector<const char*> args;
    std::string name;
    std::optional<std::string> ignored;
  } cases[] = {
      {nullptr, {"line"}, "line", std::nullopt},
      {"env", {}, "env", std::nullopt},
      {"env", {"line"}, "env", "line"},
      {"", {"line"}, "", "line"},
      {"env", {"-n", ""}, "env", ""},
      {"same", {"-n", "same"}, "same", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.first != nullptr)
      setenv("VTRXTEST_FIRST", c.first, 1);
    // Set in every case so that "other" reading "fromenv" shows the reader after the command line
    // applies when --other is absent.
    setenv("VTRXTEST_LAST", "fromenv", 1);
    Frame frame(testEnvironment());
    std::string other;
    frame.frame.options().add_options()("other", po::value(&other), "another value");
    // nullopt even in the case without arguments, where the required name comes from the
    // environment alone.
    EXPECT_EQ(std::nullopt, frame.parse(c.args));
    EXPECT_EQ(c.name, frame.name);
    EXPECT_EQ(c.ignored, frame.frame.ignoredCommandLineValue("name"));
    EXPECT_EQ("fromenv", other);
    unsetenv("VTRXTEST_FIRST");
    unsetenv("VTRXTEST_LAST");
  }
  // After the loop, --other on the command line wins over VTRXTEST_LAST.
  setenv("VTRXTEST_LAST", "fromenv", 1);
  Frame frame(testEnvironment());
  std::string other;
  frame.frame.options().add_options()("other", po::value(&other), "another value");
  EXPECT_EQ(std::nullopt, frame.parse({"x", "--other", "line"}));
  EXPECT_EQ("line", other);
  unsetenv("VTRXTEST_LAST");
}

// How a stand-in connection answers: connect and the capability check as
// told, noting failure when either fails.
struct StandInAnswers {
  // connects decides open's result and supported decides isSupported's. Whichever of them is false
  // keeps failure on the connection.
  bool connects;
  bool supported;
  // Left default when the case expects the bare message: {true, false} yields just "not
  // supported".
  CallFailure failure = {};
};

using F = CallFailure;

// Lets each case build its CallFailure in one expression. refused goes through failed, so a
// TlsRefusal must convert to F::Kind.
CallFailure failed(F::Kind kind) {
  return CallFailure(std::move(kind));
}

CallFailure refused(TlsRefusal refusal) {
  return failed(std::move(refusal));
}

// Stands in for a service connection, answering as told.
class StandInConnection : public ServiceConnection {
 public:
  explicit StandInConnection(StandInAnswers answers) : answers(std::move(answers)) {}

  // Records that it was asked, so the test can check that reachServer asks only after open
  // succeeded. On a false answer it keeps the case's failure, as open does.
  bool isSupported() {
    askedSupport = true;
    if (!answers.supported) {
      keep(answers.failure);
    }
    return answers.supported;
  }

  StandInAnswers answers;
  bool askedSupport = false;
  // Tests that expect a refusal before any connection check that this stays 0.
  int opened = 0;
  PeerVerification verification;

 private:
  // Private, so the tests never call it; reachServer reaches it through the ServiceConnection
  // base.
  bool open(const std::string&, uint16_t, const PeerVerification& given,
            const TimeLimits&) override {
    ++opened;
    // Copied so the test can check what reachServer derived from --cafile or --insecure.
    verification = given;
    if (!answers.connects) {
      keep(answers.failure);
    }
    return answers.connects;
  }
};

// reachServer returns true only when err is empty. The caller's "not supported" text prefixes
// failures met during the capability check: HTTP 404 and 302, a lost connection, an unreadable
// reply, a server error. By contrast, 403, 502, 599, time-outs, TLS refusals and connection
// failures are reported on their own, naming "srv:8443".
TEST(ProgramFrame, ReachServerReportsWhyTheServerWasNotReached) {
  const testserver::TemporaryFolder folder;
  // A loadable CA file, so parsing and reaching succeed; the NoTrustedIssuer message names it.
  const std::string caFile = testserver::writeTestCertificate(folder.path()).caFile;
  const std::string chain = "unable to get local issuer certificate";
  const struct {
    StandInAnswers answers;
    std::string err;
  } cases[] = {
      {{true, true}, ""},
      {{false, true, failed(F::NotConnected{})}, "connection to server 'srv:8443' failed!\n"},
      {{false, true, failed(F::NotConnected{F::NotConnected::Cause::kRefused, ""})},
       "connection to server 'srv:8443' failed! (connection refused)\n"},
      {{false, true, failed(F::NotConnected{F::NotConnected::Cause::kNameNotResolved, ""})},
       "connection to server 'srv:8443' failed! (the name did not resolve)\n"},
      {{true, false}, "not supported\n"},
      {{true, false,
        refused(TlsRefusal::Certificate{chain, TlsRefusal::Certificate::NoTrustedIssuer{}})},
       "certificate verification of server 'srv:8443' failed: " + chain +
           " (the certificate was not issued by a CA in '" + caFile + "')\n"},
      {{true, false, refused(TlsRefusal::CertificateName{"srv", "", {}, 0})},
       "certificate verification of server 'srv:8443' failed: the certificate was not issued for "
       "'srv' (it was issued for no name)\n"},
      {{true, false, refused(TlsRefusal::Handshake{"unexpected eof while reading"})},
       "TLS handshake with server 'srv:8443' failed: unexpected eof while reading\n"},
      {{true, false, refused(TlsRefusal::HandshakeTimedOut{})},
       "TLS handshake with server 'srv:8443' failed: the server did not answer in time\n"},
      {{true, false, failed(F::TimedOut{})}, "server 'srv:8443' did not answer in time\n"},
      {{true, false, failed(F::HttpStatus{502, "Bad Gateway"})},
       "server 'srv:8443' answered HTTP 502 Bad Gateway\n"},
      {{true, false, failed(F::HttpStatus{599, ""})}, "server 'srv:8443' answered HTTP 599\n"},
      {{true, false, failed(F::HttpStatus{403, "Forbidden"})},
       "server 'srv:8443' answered HTTP 403 Forbidden\n"},
      {{true, false, failed(F::HttpStatus{404, "Not Found", "The service moved"})},
       "not supported (it answered HTTP 404 Not Found saying 'The service moved')\n"},
      {{true, false, failed(F::HttpStatus{302, "Found"})},
       "not supported (it answered HTTP 302 Found)\n"},
      {{true, false, failed(F::ConnectionLost{"No more data to read."})},
       "not supported (the connection to server 'srv:8443' ended before a complete reply)\n"},
      {{true, false, failed(F::UnreadableReply{reply_fault::ParserRefusal{"x"}})},
       "not supported (its reply could not be read: bad HTTP reply: x)\n"},
      {{true, false, failed(F::ServerError{"Invalid method name"})},
       "not supported (it answered with an error: Invalid method name)\n"},
  };
  for (const auto& c : cases) {
    Frame frame(testEnvironment());
    ASSERT_EQ(std::nullopt, frame.parse({"x", "--cafile", caFile.c_str()}));
    StandInConnection connection(c.answers);
    test_support::StandardStreams streams;
    const bool reached = frame.frame.reachServer(
        connection, "srv", 8443, [&connection] { return connection.isSupported(); },
        "not supported");
    EXPECT_EQ(c.err.empty(), reached) << c.err;
    EXPECT_EQ(c.err, streams.err());
    // askedSupport equals connects: the capability check runs only after open succeeded.
    EXPECT_EQ(c.answers.connects, connection.askedSupport) << "asked only once connected";
    EXPECT_EQ(caFile, connection.verification.caFile);
    EXPECT_TRUE(connection.verification.verify);
  }
}

// A file of trusted certificates that cannot be loaded, or an empty
// --cafile, ends the program once the server is to be reached, before any
// connection, in one line that names it after the setting, the system
// store's (SSL_CERT_FILE) when no CA file is named; an empty VTRX_CAFILE is
// as unset; --insecure reads no file.
TEST(ProgramFrame, ACaFileThatCannotServeEndsTheProgramBeforeAnyServer) {
  const testserver::TemporaryFolder folder;
  const std::string caFile = testserver::writeTestCertificate(folder.path()).caFile;
  const std::string missing = "/nonexistent/ca.pem";
  const std::string noSuchFile = "': cannot load trusted certificates: No such file or directory\n";
  const std::string notRegular =
      "': cannot load trusted certificates: not a regular file (copy the certificates into a "
      "file)\n";
  const struct {
    std::vector<const char*> args;
    std::optional<std::string> variable;  // VTRX_CAFILE
    std::optional<int> status;            // 1: the server is not reached
    std::string err;
    std::optional<std::string> certFile = std::nullopt;  // SSL_CERT_FILE
  } cases[] = {
      {{"x", "--cafile", missing.c_str()}, std::nullopt, 1, "--cafile '" + missing + noSuchFile},
      {{"x"}, missing, 1, "VTRX_CAFILE '" + missing + noSuchFile},
      {{"x", "--cafile", ""}, std::nullopt, 1, "--cafile '': names no file\n"},
      {{"x", "--cafile", ""}, caFile, 1, "--cafile '': names no file\n"},
      {{"x"}, "", std::nullopt, ""},
      {{"x", "--cafile", caFile.c_str()}, "", std::nullopt, ""},
      {{"x", "--insecure", "--cafile", missing.c_str()}, std::nullopt, std::nullopt, ""},
      {{"x", "--insecure", "--cafile", ""}, std::nullopt, std::nullopt, ""},
      {{"x"}, std::nullopt, 1, "SSL_CERT_FILE '/dev/null" + notRegular, "/dev/null"},
      {{"x"}, "", 1, "SSL_CERT_FILE '/dev/null" + notRegular, "/dev/null"},
      {{"x"}, std::nullopt, std::nullopt, "", missing},
      {{"x"}, std::nullopt, std::nullopt, "", caFile},
      {{"x", "--cafile", caFile.c_str()}, std::nullopt, std::nullopt, "", "/dev/null"},
      {{"x", "--insecure"}, std::nullopt, std::nullopt, "", "/dev/null"},
  };
  // Each variable is set only when the case gives it and unset after each case, so an absent field
  // means an absent variable.
  for (const auto& c : cases) {
    if (c.variable) {
      setenv("VTRX_CAFILE", c.variable->c_str(), 1);
    }
    if (c.certFile) {
      setenv("SSL_CERT_FILE", c.certFile->c_str(), 1);
    }
    test_support::StandardStreams streams;
    // No reader before the command line; mapCafileEnvironmentName runs after it. So VTRX_CAFILE
    // fills --cafile only when the command line gives none: with "--cafile ''" and VTRX_CAFILE
    // set, the empty option is still reported.
    Frame frame({nullptr, mapCafileEnvironmentName});
    // Parsing succeeds in every case, and the error appears only once reachServer runs.
    ASSERT_EQ(std::nullopt, frame.parse(c.args)) << c.err;
    EXPECT_EQ("", streams.err()) << "no file is read with the options";
    StandInConnection connection({true, true});
    const bool reached = frame.frame.reachServer(
        connection, "srv", 443, [&connection] { return connection.isSupported(); },
        "not supported");
    EXPECT_EQ(c.status.has_value(), !reached) << c.err;
    // open is called exactly when no error is expected: a CA file that cannot serve stops
    // reachServer before connecting.
    EXPECT_EQ(c.status.has_value() ? 0 : 1, connection.opened) << c.err;
    // This relies on "--insecure" being the second argument in every case that uses it; its
    // warning line then comes before any error.
    const bool insecure = c.args.size() > 1 && std::string(c.args[1]) == "--insecure";
    EXPECT_EQ((insecure ? std::string(kInsecureWarning) + "\n" : "") + c.err, streams.err());
    EXPECT_EQ("", streams.out());
    unsetenv("VTRX_CAFILE");
    unsetenv("SSL_CERT_FILE");
  }
}

TEST(ProgramFrame, ReachServerWarnsFirstWhenInsecure) {
  Frame frame;
  ASSERT_EQ(std::nullopt, frame.parse({"x", "--insecure"}));
  // The connection fails, so the output shows the warning written before the failure message.
  StandInConnection connection({false, true, failed(F::NotConnected{})});
  test_support::StandardStreams streams;
  EXPECT_FALSE(frame.frame.reachServer(
      connection, "srv", 443, [] { return true; }, "not supported"));
  EXPECT_EQ(std::string(kInsecureWarning) + "\nconnection to server 'srv:443' failed!\n",
            streams.err());
  // With --insecure, open is told not to verify the server.
  EXPECT_FALSE(connection.verification.verify);
}

// A server written as the unspecified address is refused in one line
// before any connection, before the warning of --insecure, which changes
// nothing, and before the CA file is read (one that cannot serve is not
// named).
TEST(ProgramFrame, ReachServerRefusesTheUnspecifiedAddressBeforeConnecting) {
  const struct {
    std::string server;
    std::string err;
  } cases[] = {
      {"0.0.0.0", "server '0.0.0.0:443' names no server: it is the unspecified address\n"},
      {"0x0",
       "server '0x0:443' names no server: it is the unspecified address (read as "
       "0.0.0.0)\n"},
      {"::", "server ':::443' names no server: it is the unspecified address\n"},
  };
  for (const auto& c : cases) {
    // The same error is expected with --insecure and with an unusable --cafile, so neither the
    // warning nor the CA file's failure is printed, and opened stays 0.
    for (const bool insecure : {false, true}) {
      Frame frame;
      // A CA file that cannot serve is not read: the address needs none.
      ASSERT_EQ(std::nullopt,
                frame.parse(insecure ? std::vector<const char*>{"x", "--insecure"}
                                     : std::vector<const char*>{"x", "--cafile", "/dev/null"}));
      StandInConnection connection({true, true});
      test_support::StandardStreams streams;
      EXPECT_FALSE(frame.frame.reachServer(
          connection, c.server, 443, [] { return true; }, "not supported"));
      EXPECT_EQ(c.err, streams.err()) << "insecure: " << insecure;
      EXPECT_EQ("", streams.out());
      EXPECT_EQ(0, connection.opened) << c.server;
    }
  }
}

// A server that closes the connection between two calls must make the next
// write fail, not end the program through SIGPIPE.
TEST(ProgramFrame, IgnoresBrokenPipe) {
  // Resetting to the default first shows that constructing the ProgramFrame, not an earlier test,
  // sets SIG_IGN.
  std::signal(SIGPIPE, SIG_DFL);
  ProgramFrame frame(kProgram);
  struct sigaction current {};
  // A null new action makes sigaction only read the current disposition.
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(SIG_IGN, current.sa_handler);
}

}  // namespace
