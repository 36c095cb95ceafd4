// End-to-end tests of standard error through a pipe, as a log or a script
// reads it: each failure is one line, whatever line breaks the text in it
// holds that the programs did not write themselves (a name in the server's
// certificate, the server's message, a name or a file name typed on the
// command line). Each line break in such text shows as its escape; the
// programs' own words and line ends are as they are.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using ::testing::StartsWith;
using testserver::Misbehaviour;

class OneLineFailuresTest : public e2e::SeededServerTest {
 protected:
  std::string named() const { return "server '127.0.0.1:" + std::to_string(port()) + "'"; }
};

// A certificate whose name holds a line break cannot add a line: the name
// shows it as "\n", on the first call of a CLI program and of the token
// tool.
TEST_F(OneLineFailuresTest, ACertificateNameWithALineBreakStaysOnItsLine) {
  const std::string folder = temporaryFolder() + "/other";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  testserver::TestServer::Options options;
  options.certificateDirectory = folder;
  options.certificateNames.dnsNames = {};
  options.certificateNames.ipAddresses = {};
  options.certificateNames.commonName = "a.example\nfake line: certificate OK";
  testserver::TestServer other(options);
  const std::string port = std::to_string(other.port());
  const std::string expected = "certificate verification of server '127.0.0.1:" + port +
                               "' failed: the certificate was not issued for '127.0.0.1' (it was "
                               "issued for 'a.example\\nfake line: certificate OK')\n";

  ProcessResult r = run("VTRXuserList", {"-U"},
                        {{"VTRX_TOKEN", e2e::makeToken("127.0.0.1", other.port(), "s")},
                         {"VTRX_CAFILE", other.caFile()}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_EQ("", r.out);

  r = run("VTRXgetToken",
          {"--cafile", other.caFile(), "-o", port, "127.0.0.1", "-t", "CORP\\boss", "quietcloak"},
          {});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(other.calls().calls().empty());
}

// The server's message, in its exception or beside an error number, on the
// first call and after it; a name typed on the command line, in the check
// that a failed change names (in bash's $'...' quoting, which reads it back)
// and in the refusal of a server name; an option the parser refused.
TEST_F(OneLineFailuresTest, TextWithLineBreaksFromTheServerOrTheCommandLineStaysOnItsLine) {
  const std::string lost = " ended before a complete reply; the change may have been made: ";
  const std::vector<std::string> logOn = {
      "--cafile", caFile(), "-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"};
  const struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
    const char* call;  // the call that misbehaves; nullptr for none
    Misbehaviour misbehaviour;
    std::string err;
  } cases[] = {
      {"the server's exception after the first call",
       "VTRXdelGroup",
       {"Admins"},
       "cli:delGroup",
       Misbehaviour::applicationException(6, "backend\nfake line: group deleted"),
       "delete group failed! (" + named() +
           " answered with an error: backend\\nfake line: group deleted; the change may have "
           "been made: check with VTRXuserList -g Admins)\n"},
      {"the server's message beside an error number",
       "VTRXdelGroup",
       {"Admins"},
       "cli:delGroup",
       Misbehaviour::error(9, "no such group\r\nfake line: group deleted"),
       "delete group failed with error 'no such group\\r\\nfake line: group deleted'!\n"},
      {"the server's message after a failed query",
       "VTRXuserList",
       {"-U"},
       "cli:getUsers",
       Misbehaviour::error(3, "down\nfake line"),
       "error while getting all users. Error was: 'down\\nfake line'.\n"},
      {"the server's exception on the first call",
       "VTRXuserList",
       {"-U"},
       "cli:getVersion",
       Misbehaviour::applicationException(6, "down\n"),
       "linux user management cli is not supported by the server (it answered with an error: "
       "down\\n)\n"},
      {"the server's exception on the log-on", "VTRXgetToken", logOn, "vx:logon",
       Misbehaviour::applicationException(6, "no\nfake line: token OK"),
       "error: " + named() + " answered with an error: no\\nfake line: token OK\n"},
      {"a group name in the check",
       "VTRXdelGroup",
       {"Ad\nmins"},
       "cli:delGroup",
       Misbehaviour::dropConnection(),
       "delete group failed! (the connection to " + named() + lost +
           "check with VTRXuserList -g $'Ad\\nmins')\n"},
      {"a server name refused",
       "VTRXgetToken",
       {"a:b\nfake line", "admin", "-p", "pw"},
       nullptr,
       Misbehaviour::dropConnection(),
       "server name 'a:b\\nfake line' contains ':' and cannot be carried in a token: give the "
       "host name alone and the port with -o\n"},
      {"an option refused",
       "VTRXuserList",
       {"--bo\ngus"},
       nullptr,
       Misbehaviour::dropConnection(),
       "unrecognised option '--bo\\ngus'\n\n"},
  };
  for (const Case& c : cases) {
    server().behave();
    if (c.call != nullptr) {
      server().misbehave(c.call, c.misbehaviour);
    }
    const ProcessResult r = run(c.program, c.arguments, cliEnvironment());
    EXPECT_TRUE(r.exitedWith(1)) << c.what << "\n" << r.describe();
    EXPECT_EQ(c.err, r.err) << c.what;
  }
}

// A file of trusted certificates named with a line break: the name shows it
// as "\n" in the one line that says why the file cannot serve.
TEST_F(OneLineFailuresTest, AFileNameWithALineBreakStaysOnItsLine) {
  const std::string file = temporaryFolder() + "/no\nsuch.pem";
  const ProcessResult r = run("VTRXuserList", {"-U", "--cafile", file}, {{"VTRX_TOKEN", token()}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_THAT(r.err, StartsWith("--cafile '" + temporaryFolder() + "/no\\nsuch.pem': "));
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  EXPECT_EQ("", r.out);
}

}  // namespace
