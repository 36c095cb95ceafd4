// VTRXgetToken end to end: the program as a process against the test
// server's admin service, from the command line to the printed token.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "common/text/base64.h"
#include "e2e/harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testserver::Misbehaviour;

// Compared byte for byte with standard output after -h and after every option error, including the
// trailing space after "instead of", so any change to the program's options or wording must be
// mirrored here.
const char* const kUsage =
    "Usage: VTRXgetToken [options] <server> <username> <password>\n"
    "  -h [ --help ]            print help\n"
    "  -v [ --version ]         print version\n"
    "  -s [ --server ] arg      Vantorix server to connect to\n"
    "  -o [ --port ] arg (=443) specify the port of Vantorix\n"
    "  -u [ --username ] arg    username with domain (DOMAIN\\USER)\n"
    "  -p [ --password ] arg    password (optional)\n"
    "  -t [ --token-only ]      prints only the token\n"
    "  --cafile arg             trust the certificates in this PEM file instead of \n"
    "                           the system's (or set VTRX_CAFILE)\n"
    "  --insecure               do not verify the server's certificate (unsafe)\n"
    "\n"
    "Examples:\n"
    "\n"
    "VTRXgetToken myserver demo1\n"
    "VTRXgetToken myserver demo1 quietcloak\n"
    "VTRXgetToken -o 443 -s myserver -u demo1 -p quietcloak -t\n";

// The output without -t: the token, then export lines for both shells, each line ending in "\n".
// Any password prompt comes before this text.
std::string fullOutput(const std::string& token) {
  return "Your Token: " + token +
         "\n"
         "\n"
         "Export token in your environment for other VTRX cli tools:\n"
         "\n"
         "Linux:\n"
         "export VTRX_TOKEN=" +
         token +
         "\n"
         "\n"
         "Windows:\n"
         "set VTRX_TOKEN=" +
         token + "\n";
}

class GetTokenTest : public e2e::ServerTest {
 protected:
  // The base setup runs first, then the account that most tests log on with is added.
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  }

  // The options that reach the test server: its CA and its port.
  std::vector<std::string> reach() const {
    // Without --cafile the server's certificate fails verification, and without -o the program
    // would use its default port 443.
    return {"--cafile", caFile(), "-o", std::to_string(port())};
  }

  // input is fed to the program's standard input; the empty map passed as the third argument of
  // run adds no environment entries.
  e2e::ProcessResult getToken(std::vector<std::string> arguments, const std::string& input = "") {
    return run("VTRXgetToken", arguments, {}, input);
  }

  // before comes first, so the reach() options always precede the positional arguments.
  e2e::ProcessResult getToken(const std::vector<std::string>& before,
                              const std::vector<std::string>& after,
                              const std::string& input = "") {
    std::vector<std::string> arguments = before;
    arguments.insert(arguments.end(), after.begin(), after.end());
    return getToken(arguments, input);
  }

  // Only recorded vx:logon calls; tests use it to check whether credentials were sent.
  std::vector<testserver::RecordedCall> logons() { return server().calls().callsTo("vx:logon"); }
};

TEST_F(GetTokenTest, PrintsTheTokenWithInstructions) {
  // The queued session string is what the next logon returns. It contains '/', '+' and '=', and
  // the printed token must still equal makeToken of host, port and this string.
  server().accounts().queueSession("S3ss10n/+=");
  e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", "CORP\\boss", "quietcloak"});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(r.out, fullOutput(e2e::makeToken("127.0.0.1", port(), "S3ss10n/+=")));
  EXPECT_EQ(r.err, "");

  const auto calls = server().calls().calls();
  // Exactly two calls: the version check comes before the logon, and both use the same connection.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].messageName, "vx:getVersion");
  EXPECT_EQ(calls[1].messageName, "vx:logon");
  for (const auto& call : calls) {
    EXPECT_EQ(call.path, "/thrift/binary");
    EXPECT_EQ(call.connection, calls[0].connection) << "one connection for both calls";
  }
  const auto& logon = calls[1];
  EXPECT_EQ(logon.argument("authinfo.useOtherAuthInfo"), "false");
  EXPECT_EQ(logon.argument("authinfo.userName"), "boss");
  EXPECT_EQ(logon.argument("authinfo.domain"), "CORP");
  EXPECT_EQ(logon.argument("authinfo.password"), "quietcloak");
  EXPECT_EQ(logon.argument("authinfo.generateSSOToken"), "<unset>");
  EXPECT_EQ(logon.argument("AdminAccess"), "true");
}

// A token that never reached standard output is a failed run, not a success.
TEST_F(GetTokenTest, ATokenThatCannotBeWrittenIsAFailure) {
  // The empty string adds nothing to the command, so the loop runs the plain form and the -t form.
  for (const char* tokenOnly : {"", "-t"}) {
    // The shell's redirect to /dev/full gives a standard output on which every write fails. $0 is
    // the program path passed after the command, and the single quotes keep the backslash in
    // CORP\boss.
    std::string command = "exec \"$0\" --cafile " + caFile() + " -o " + std::to_string(port()) +
                          " 127.0.0.1 'CORP\\boss' quietcloak " + tokenOnly + " >/dev/full";
    const e2e::ProcessResult r =
        e2e::runProgram("/bin/sh", {"-c", command, e2e::programPath("VTRXgetToken")}, {});
    // Exit code 1 with exactly this message, whichever output form was used.
    EXPECT_TRUE(r.exitedWith(1)) << tokenOnly << ": " << r.describe();
    EXPECT_EQ("error while writing to standard output.\n", r.err) << tokenOnly;
  }
}

TEST_F(GetTokenTest, TokenOnlyPrintsTheBareToken) {
  server().accounts().queueSession("abc");
  e2e::ProcessResult r =
      getToken(reach(), {"-s", "127.0.0.1", "-u", "CORP\\boss", "-p", "quietcloak", "-t"});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(r.out, e2e::makeToken("127.0.0.1", port(), "abc"));
  EXPECT_EQ(r.err, "");
}

TEST_F(GetTokenTest, SplitsTheUserNameAtExactlyOneBackslash) {
  const struct {
    const char* userName;
    const char* domain;
    const char* user;
  } cases[] = {
      {"CORP\\admin", "CORP", "admin"}, {"\\admin", "", "admin"},  {"CORP\\", "CORP", ""},
      {"A\\B\\C", ".", "A\\B\\C"},      {"A\\\\B", ".", "A\\\\B"}, {"demo1", ".", "demo1"},
  };
  // Exactly one backslash splits the name into domain and user, and either part may be empty.
  // Names with no backslash, or with two or more, are sent whole as the user with domain ".". For
  // example, A\B\C has two backslashes, so the user is A\B\C and the domain is ".".
  for (const auto& c : cases) {
    // Each case adds its own account so that its logon succeeds; only the last recorded logon is
    // checked.
    server().accounts().addAdministrator(c.domain, c.user, "pw");
    e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", c.userName, "pw", "-t"});
    ASSERT_TRUE(r.exitedWith(0)) << c.userName << "\n" << r.describe();
    const auto calls = logons();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().argument("authinfo.domain"), c.domain) << c.userName;
    EXPECT_EQ(calls.back().argument("authinfo.userName"), c.user) << c.userName;
  }
}

TEST_F(GetTokenTest, TokenCarriesServerAndPortAndHostIsTheBareName) {
  for (const std::string name : {"localhost", "127.0.0.1"}) {
    // The calls are cleared each round, so the Host check below sees only this run's requests.
    server().calls().clear();
    server().accounts().queueSession("sess");
    e2e::ProcessResult r = getToken(reach(), {name, "CORP\\boss", "quietcloak", "-t"});
    ASSERT_TRUE(r.exitedWith(0)) << r.describe();
    // The decoded token is name:port:session, with the name exactly as typed and not resolved,
    // e.g. "localhost:<port>:sess".
    EXPECT_EQ(base64Decode(r.out), name + ":" + std::to_string(port()) + ":sess");
    for (const auto& call : server().calls().calls()) {
      // The Host header holds the name alone even though the port is not 443.
      EXPECT_EQ(call.host, name) << "no port in the Host header, whatever the port";
    }
  }
}

// The server's answer that it lacks support is said alone; a status, its
// exception, or a connection that ended before the reply, is named after it.
TEST_F(GetTokenTest, RefusesAServerWithoutCliSupportBeforeThePrompt) {
  const std::string unsupported = "cli is not supported by the server";
  const struct {
    Misbehaviour refusal;
    std::string err;
  } refusals[] = {
      {Misbehaviour::versionNotOne(), unsupported + "\n"},
      {Misbehaviour::capabilityUnset(), unsupported + "\n"},
      {Misbehaviour::capabilityFalse(), unsupported + "\n"},
      {Misbehaviour::unauthorized(),
       unsupported + " (it answered with an error: TException - service has thrown: "
                     "Unauthorized())\n"},
      {Misbehaviour::httpStatus(404, "Not Found"),
       unsupported + " (it answered HTTP 404 Not Found)\n"},
      {Misbehaviour::dropConnection(),
       unsupported + " (the connection to server '127.0.0.1:" + std::to_string(port()) +
           "' ended before a complete reply)\n"},
  };
  for (const auto& c : refusals) {
    // Each case starts from behave() and then sets one misbehaviour on vx:getVersion only.
    server().behave();
    server().misbehave("vx:getVersion", c.refusal);
    // The password comes only on standard input, so an empty standard output proves the run ended
    // before the prompt.
    e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", "CORP\\boss"}, "quietcloak\n");
    // The kind is printed as a number to identify the failing case.
    EXPECT_TRUE(r.exitedWith(1)) << static_cast<int>(c.refusal.kind) << "\n" << r.describe();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "no password prompt";
  }
  // In none of the six cases was a logon attempted.
  EXPECT_TRUE(logons().empty());
}

TEST_F(GetTokenTest, WrongCredentialsEndTheRun) {
  e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", "CORP\\boss", "wrong"});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(r.err, "user has no admin rights or username or password is wrong\n");
  EXPECT_EQ(r.out, "");
  // One failed logon ends the run with exit code 1; the program does not ask again.
  EXPECT_EQ(logons().size(), 1u) << "asked once, not again";
}

// A log-on call that fails is named by its cause after "error: ": a lost
// connection, a status, a reply that is no Thrift message or holds no
// result, the server's exception.
TEST_F(GetTokenTest, AFailedLogonCallIsReportedWithItsReason) {
  // Every message below names the server as host:port in this form.
  const std::string named = "server '127.0.0.1:" + std::to_string(port()) + "'";
  const struct {
    Misbehaviour failure;
    std::string err;
  } cases[] = {
      {Misbehaviour::dropConnection(),
       "error: the connection to " + named + " ended before a complete reply\n"},
      {Misbehaviour::http500(), "error: " + named + " answered HTTP 500 Internal Server Error\n"},
      {Misbehaviour::haproxyForbidden(),
       "error: " + named +
           " answered HTTP 403 Forbidden saying '403 Forbidden: Request forbidden by "
           "administrative rules.'\n"},
      {Misbehaviour::htmlPage(),
       "error: the reply of " + named + " is not a Thrift message: Content-Type text/html\n"},
      {Misbehaviour::emptyBody(), "error: the reply of " + named + " is empty\n"},
      {Misbehaviour::emptyResult(),
       "error: the reply of " + named + " did not say whether the call succeeded\n"},
      {Misbehaviour::applicationException(5, "backend says no"),
       "error: " + named + " answered with an error: backend says no\n"},
  };
  for (const auto& c : cases) {
    // Each case resets the server and breaks only vx:logon, so the version check still passes.
    server().behave();
    server().misbehave("vx:logon", c.failure);
    e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", "CORP\\boss", "quietcloak"});
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(GetTokenTest, OptionErrorsPrintTheMessageAndTheUsage) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"-u", "CORP\\boss"}, "the option '--server' is required but missing"},
      {{"127.0.0.1"}, "the option '--username' is required but missing"},
      {{"-o", "abc", "127.0.0.1", "x"}, "the argument ('abc') for option '--port' is invalid"},
      {{"-o", "70000", "127.0.0.1", "x"}, "the argument ('70000') for option '--port' is invalid"},
      {{"-o", "0", "127.0.0.1", "x"}, "the argument ('0') for option '--port' is invalid"},
      {{"-o", "-1", "127.0.0.1", "x"}, "the argument ('-1') for option '--port' is invalid"},
      {{"127.0.0.1", "x", "pw", "extra"},
       "too many positional options have been specified on the command line"},
      {{"-s", "a", "b", "x"}, "option '--server' cannot be specified more than once"},
      {{"--bogus", "127.0.0.1", "x"}, "unrecognised option '--bogus'"},
  };
  for (const auto& c : cases) {
    // No reach() options are given; every case fails during parsing, before any connection.
    e2e::ProcessResult r = getToken(c.arguments);
    EXPECT_TRUE(r.exitedWith(1)) << c.message << "\n" << r.describe();
    // The message and a blank line go to standard error, and the full usage text goes to standard
    // output.
    EXPECT_EQ(r.err, std::string(c.message) + "\n\n");
    EXPECT_EQ(r.out, kUsage);
  }
  // No case reached the server.
  EXPECT_TRUE(server().calls().calls().empty());
}

TEST_F(GetTokenTest, HelpAndVersionNeedNoServer) {
  e2e::ProcessResult help = getToken({"-h"});
  EXPECT_TRUE(help.exitedWith(0)) << help.describe();
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.err, "");

  e2e::ProcessResult version = getToken({"--version"});
  EXPECT_TRUE(version.exitedWith(0)) << version.describe();
  // The whole line is compared exactly, so it has to follow the program's own version line.
  EXPECT_EQ(version.out, "VTRXgetToken 1.3.1482.0 (commit 33e2975c )\n");

  // -h wins over -v, and the invalid port 70000 is never checked.
  e2e::ProcessResult both = getToken({"-v", "-h", "-o", "70000"});
  EXPECT_TRUE(both.exitedWith(0)) << both.describe();
  EXPECT_EQ(both.out, kUsage) << "help wins, before any check of the values";
}

TEST_F(GetTokenTest, PromptsOnStandardOutputAndReadsTheWholeLine) {
  // A password with leading, inner and trailing spaces; a bare user name is sent with domain ".".
  server().accounts().addAdministrator(".", "demo1", "  two words ");
  server().accounts().queueSession("s1");
  // The line is used whole, not trimmed: the logon only succeeds if the spaces survive.
  e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", "demo1"}, "  two words \n");
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  // Without a terminal the prompt goes to standard output, ends with "\n" and comes before the
  // token text.
  EXPECT_EQ(r.out, "Password:\n" + fullOutput(e2e::makeToken("127.0.0.1", port(), "s1")));
  EXPECT_EQ(r.err, "");
}

TEST_F(GetTokenTest, TokenOnlyPromptsOnStandardErrorSoTheTokenCanBeCaptured) {
  server().accounts().queueSession("s2");
  // With -t the prompt goes to standard error, so standard output holds only the token. The "\r\n"
  // ending is dropped, since the logon with quietcloak succeeds.
  e2e::ProcessResult r = getToken(reach(), {"-t", "127.0.0.1", "CORP\\boss"}, "quietcloak\r\n");
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(r.out, e2e::makeToken("127.0.0.1", port(), "s2"));
  EXPECT_EQ(r.err, "Password:\n");
}

// An empty password on the command line counts as none given: the program
// asks for it.
TEST_F(GetTokenTest, AnEmptyPasswordArgumentStillPrompts) {
  // An empty positional password and an empty -p value are both treated as missing.
  const std::vector<std::string> emptyPasswords[] = {
      {"127.0.0.1", "CORP\\boss", ""},
      {"-p", "", "127.0.0.1", "CORP\\boss"},
  };
  for (const auto& arguments : emptyPasswords) {
    server().accounts().queueSession("s5");
    e2e::ProcessResult r = getToken(reach(), arguments, "quietcloak\n");
    ASSERT_TRUE(r.exitedWith(0)) << r.describe();
    EXPECT_EQ(r.out, "Password:\n" + fullOutput(e2e::makeToken("127.0.0.1", port(), "s5")));
    // The password read at the prompt, not the empty argument, is what reaches the logon.
    EXPECT_EQ(logons().back().argument("authinfo.password"), "quietcloak");
  }
}

TEST_F(GetTokenTest, EndOfInputAtThePromptEndsWithoutALogon) {
  // Empty input: the prompt is shown, then the run ends with exit code 1 and no logon.
  e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", "CORP\\boss"}, "");
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(r.out, "Password:\n");
  EXPECT_EQ(r.err, "no password entered: standard input ended at the password prompt!\n");
  EXPECT_TRUE(logons().empty());
}

// Enter alone is no answer: the prompt skips empty lines, so a password
// typed at it is never empty.
TEST_F(GetTokenTest, EmptyLinesAtThePromptAreSkipped) {
  server().accounts().queueSession("s6");
  // "\n" and "\r\n" are both empty lines and are skipped; the third line is the password.
  e2e::ProcessResult r = getToken(reach(), {"127.0.0.1", "CORP\\boss"}, "\n\r\nquietcloak\n");
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(r.out, "Password:\n" + fullOutput(e2e::makeToken("127.0.0.1", port(), "s6")));
  ASSERT_EQ(logons().size(), 1u);
  EXPECT_EQ(logons()[0].argument("authinfo.password"), "quietcloak");

  // Only empty lines before end of input count as no input; the logon count still includes the one
  // from the run above.
  r = getToken(reach(), {"127.0.0.1", "CORP\\boss"}, "\n\n");
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(r.out, "Password:\n");
  EXPECT_EQ(r.err, "no password entered: standard input ended at the password prompt!\n");
  EXPECT_EQ(logons().size(), 1u) << "no logon with an empty password";
}

TEST_F(GetTokenTest, PromptOnATerminalHidesThePassword) {
  server().accounts().queueSession("s3");
  std::vector<std::string> arguments = reach();
  arguments.insert(arguments.end(), {"127.0.0.1", "CORP\\boss"});
  e2e::TerminalProgram terminal(e2e::programPath("VTRXgetToken"), arguments);
  ASSERT_TRUE(terminal.waitForOutput("Password:")) << terminal.output();
  // The test waits until echo is off before typing, so the password is sent only once it is
  // hidden.
  ASSERT_TRUE(terminal.waitForEcho(false)) << terminal.output();
  terminal.writeLine("quietcloak");
  e2e::ProcessResult r = terminal.wait();
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  const std::string token = e2e::makeToken("127.0.0.1", port(), "s3");
  // On a terminal, line ends are read back as "\r\n".
  EXPECT_THAT(r.out, HasSubstr("Password:\r\nYour Token: " + token + "\r\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("quietcloak")));
  // Echo must be back on after a normal exit.
  EXPECT_TRUE(terminal.echoOn()) << "echo switched back on";
}

// On a terminal Enter alone shows the prompt again on a new line; with
// --token-only that happens on standard error, where the prompt is.
TEST_F(GetTokenTest, EnterAloneShowsThePromptAgainOnATerminal) {
  for (const bool tokenOnly : {false, true}) {
    server().accounts().queueSession("s7");
    std::vector<std::string> arguments = reach();
    if (tokenOnly)
      arguments.push_back("-t");
    arguments.insert(arguments.end(), {"127.0.0.1", "CORP\\boss"});
    e2e::TerminalProgram terminal(e2e::programPath("VTRXgetToken"), arguments);
    ASSERT_TRUE(terminal.waitForOutput("Password:")) << terminal.output();
    ASSERT_TRUE(terminal.waitForEcho(false)) << terminal.output();
    // Enter alone.
    terminal.writeLine("");
    ASSERT_TRUE(terminal.waitForOutput("Password:\r\nPassword:")) << terminal.output();
    terminal.writeLine("quietcloak");
    e2e::ProcessResult r = terminal.wait();
    ASSERT_TRUE(r.exitedWith(0)) << r.describe();
    const std::string token = e2e::makeToken("127.0.0.1", port(), "s7");
    // On a terminal standard error also lands in r.out, so with -t both prompts appear before the
    // bare token, which has no newline.
    if (tokenOnly)
      EXPECT_EQ(r.out, "Password:\r\nPassword:\r\n" + token);
    else
      EXPECT_THAT(r.out, StartsWith("Password:\r\nPassword:\r\nYour Token: " + token + "\r\n"));
    EXPECT_EQ(logons().back().argument("authinfo.password"), "quietcloak");
  }
}

TEST_F(GetTokenTest, InterruptAtThePromptRestoresTheEcho) {
  std::vector<std::string> arguments = reach();
  arguments.insert(arguments.end(), {"127.0.0.1", "CORP\\boss"});
  e2e::TerminalProgram terminal(e2e::programPath("VTRXgetToken"), arguments);
  ASSERT_TRUE(terminal.waitForOutput("Password:")) << terminal.output();
  ASSERT_TRUE(terminal.waitForEcho(false)) << terminal.output();
  // Sent while the program waits at the prompt with echo off.
  terminal.signal(SIGINT);
  e2e::ProcessResult r = terminal.wait();
  // The program died by SIGINT, yet echo was switched back on.
  EXPECT_EQ(r.signal, SIGINT) << r.describe();
  EXPECT_TRUE(terminal.echoOn());
  EXPECT_TRUE(logons().empty());
}

// A server name with ':' is refused before connecting: an IPv6 address
// (bare or in brackets) for what it is, any other name with the port to
// give apart.
TEST_F(GetTokenTest, RefusesToPrintATokenThatNoProgramCouldRead) {
  const std::string ipv6 =
      "' is an IPv6 address and cannot be carried in a token: give a host name that resolves to "
      "it\n";
  const std::string withPort =
      "' contains ':' and cannot be carried in a token: give the host name alone and the port "
      "with -o\n";
  const struct {
    std::string name;
    // The full expected message is "server name '" + name + after.
    std::string after;  // after "server name '" and the name
  } cases[] = {
      {"::1", ipv6},
      {"[::1]", ipv6},
      {"::ffff:127.0.0.1", ipv6},
      {"127.0.0.1:" + std::to_string(port()), withPort},
      {"localhost:443", withPort},
      {"[::1]:443", withPort},
  };
  // Each name is refused with exit code 1, an empty standard output and its own message.
  for (const auto& c : cases) {
    e2e::ProcessResult colon = getToken(reach(), {c.name, "CORP\\boss", "quietcloak"});
    EXPECT_TRUE(colon.exitedWith(1)) << colon.describe();
    EXPECT_EQ(colon.err, "server name '" + c.name + c.after) << c.name;
    EXPECT_EQ(colon.out, "") << c.name;
  }
  EXPECT_TRUE(server().calls().calls().empty()) << "refused before connecting";

  // This check comes after the logon: a session string with ':' cannot be part of a
  // name:port:session token, so nothing is printed.
  server().accounts().queueSession("part:other");
  e2e::ProcessResult colon = getToken(reach(), {"127.0.0.1", "CORP\\boss", "quietcloak", "-t"});
  EXPECT_TRUE(colon.exitedWith(1)) << colon.describe();
  EXPECT_EQ(colon.err,
            "the session string of the server contains ':' and cannot be carried in a token\n");
  EXPECT_EQ(colon.out, "");
}

TEST_F(GetTokenTest, VerifiesTheServersCertificateUnlessToldNotTo) {
  // Neither --cafile nor VTRX_CAFILE is given, so verification of the test server's certificate
  // fails.
  e2e::ProcessResult untrusted =
      getToken({"-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"});
  EXPECT_TRUE(untrusted.exitedWith(1)) << untrusted.describe();
  EXPECT_THAT(untrusted.err, StartsWith("certificate verification of server '127.0.0.1:" +
                                        std::to_string(port()) + "' failed: "));
  EXPECT_EQ(untrusted.out, "");
  // The failure comes before the logon, so the password never left the program.
  EXPECT_TRUE(logons().empty()) << "no credentials sent to an unverified server";

  // A --cafile that cannot be loaded fails with exit code 1, and the message names the option and
  // the file.
  e2e::ProcessResult noAnchors = getToken({"--cafile", temporaryFolder() + "/missing.pem", "-o",
                                           std::to_string(port()), "127.0.0.1", "CORP\\boss"});
  EXPECT_TRUE(noAnchors.exitedWith(1)) << noAnchors.describe();
  EXPECT_EQ(noAnchors.err, "--cafile '" + temporaryFolder() +
                               "/missing.pem': cannot load trusted certificates: No such file or "
                               "directory\n");

  server().accounts().queueSession("s4");
  // --insecure skips verification, succeeds, and prints a warning only on standard error.
  e2e::ProcessResult insecure = getToken(
      {"--insecure", "-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak", "-t"});
  ASSERT_TRUE(insecure.exitedWith(0)) << insecure.describe();
  EXPECT_EQ(insecure.err, "WARNING: --insecure: the server's certificate is not verified\n");
  EXPECT_EQ(insecure.out, e2e::makeToken("127.0.0.1", port(), "s4"));
}

// Of the environment the token tool reads VTRX_CAFILE alone, as the CLI
// programs do, and --cafile wins over it.
TEST_F(GetTokenTest, TrustsTheCaFileOfVtrxCafileUnlessCafileIsGiven) {
  const std::string serverPort = std::to_string(port());
  const std::string missing = temporaryFolder() + "/missing.pem";
  // What VTRX_CAFILE names is what is trusted: a file that cannot be read
  // trusts nothing.
  const e2e::ProcessResult unreadable =
      run("VTRXgetToken", {"-o", serverPort, "127.0.0.1", "CORP\\boss", "quietcloak"},
          {{"VTRX_CAFILE", missing}});
  EXPECT_TRUE(unreadable.exitedWith(1)) << unreadable.describe();
  EXPECT_EQ(unreadable.err, "VTRX_CAFILE '" + missing +
                                "': cannot load trusted certificates: No such file or "
                                "directory\n");
  EXPECT_TRUE(logons().empty());

  // A file it names that the server's CA signed lets the tool log on.
  const struct Case {
    const char* what;
    std::string environmentCafile;
    std::vector<std::string> cafileOption;
  } cases[] = {
      {"VTRX_CAFILE alone", caFile(), {}},
      {"--cafile over a VTRX_CAFILE that cannot be read", missing, {"--cafile", caFile()}},
      {"--cafile over an empty VTRX_CAFILE", "", {"--cafile", caFile()}},
  };
  for (const Case& c : cases) {
    server().accounts().queueSession("s5");
    std::vector<std::string> arguments = c.cafileOption;
    arguments.insert(arguments.end(),
                     {"-o", serverPort, "127.0.0.1", "CORP\\boss", "quietcloak", "-t"});
    const e2e::ProcessResult r =
        run("VTRXgetToken", arguments, {{"VTRX_CAFILE", c.environmentCafile}});
    EXPECT_TRUE(r.exitedWith(0)) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.out, e2e::makeToken("127.0.0.1", port(), "s5")) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// VTRX_TOKEN, which the CLI programs read, is none of the token tool's
// business: whatever it holds, the tool logs on and prints a new token as it
// does without it, and says nothing of it.
TEST_F(GetTokenTest, IgnoresVtrxToken) {
  const std::string serverPort = std::to_string(port());
  // Whatever cliEnvironment holds, the server still has to be given on the command line.
  const e2e::ProcessResult noServer = run("VTRXgetToken", {}, cliEnvironment());
  EXPECT_TRUE(noServer.exitedWith(1)) << noServer.describe();
  EXPECT_EQ(noServer.err, "the option '--server' is required but missing\n\n");

  // A valid token, another server's token, text that is no token, and an empty value all give the
  // same result.
  for (const std::string& environmentToken : {token(), e2e::makeToken("127.0.0.2", 1, "other"),
                                              std::string("not a token!"), std::string()}) {
    server().accounts().queueSession("s6");
    const e2e::ProcessResult r =
        run("VTRXgetToken", {"-o", serverPort, "127.0.0.1", "CORP\\boss", "quietcloak"},
            {{"VTRX_TOKEN", environmentToken}, {"VTRX_CAFILE", caFile()}});
    EXPECT_TRUE(r.exitedWith(0)) << environmentToken << "\n" << r.describe();
    EXPECT_EQ(r.out, fullOutput(e2e::makeToken("127.0.0.1", port(), "s6"))) << environmentToken;
    EXPECT_EQ(r.err, "") << environmentToken;
  }
}

TEST_F(GetTokenTest, NamesTheServerWhenItCannotBeReached) {
  // A bound socket that does not listen: connecting to it is refused.
  const e2e::LoopbackPort closed;
  const std::string closedPort = std::to_string(closed.port());

  e2e::ProcessResult r =
      getToken({"--cafile", caFile(), "-o", closedPort, "127.0.0.1", "CORP\\boss"}, "quietcloak\n");
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(r.err,
            "connection to server '127.0.0.1:" + closedPort + "' failed! (connection refused)\n");
  // The connection is tried before the prompt, so the password on standard input is never asked
  // for.
  EXPECT_EQ(r.out, "") << "no password prompt";
}

}  // namespace
