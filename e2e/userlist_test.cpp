// VTRXuserList end to end: the program as a process against the test
// server's CLI service, from the command line and the token to the printed
// listing, its messages and exit status.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "common/text/base64.h"
#include "e2e/harness.h"

namespace {

using e2e::kDemo1Detailed;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testserver::Misbehaviour;

// Option table shared by both usage texts; it must match the program's help byte for byte,
// including the trailing space left before each newline where a description wraps onto the next
// line.
const char* const kOptionTable =
    "  -h [ --help ]             print help\n"
    "  -v [ --version ]          print version\n"
    "  -t [ --token ] arg        Vantorix cli token (use VTRXgetToken to create a \n"
    "                            token)\n"
    "  -U [ --list-users ]       List all users\n"
    "  -G [ --list-groups ]      List all groups\n"
    "  -u [ --user ] arg         show information about this user\n"
    "  -g [ --group ] arg        show information about this group\n"
    "  -d [ --detailed ]         Detailed user/group view.\n"
    "  -c [ --csv ]              CSV user/group view.\n"
    "  -C [ --csv-with-header ]  CSV user/group view with header in first line.\n"
    "  --cafile arg              trust the certificates in this PEM file instead of \n"
    "                            the system's (or set VTRX_CAFILE)\n"
    "  --insecure                do not verify the server's certificate (unsafe)\n";

// Full usage: the option table plus examples. It is expected on standard output for --help and
// after any option-parsing error.
const std::string kUsage = std::string("Usage: VTRXuserList [options]\n") + kOptionTable +
                           "\n"
                           "Examples:\n"
                           "\n"
                           "VTRXuserList -U\n"
                           "VTRXuserList -G\n"
                           "VTRXuserList -u demo1  -d\n"
                           "VTRXuserList -G -d\n";

// Short usage: the same table without the examples. It is expected on standard output after a
// selection error.
const std::string kShortUsage =
    std::string("Usage: VTRXuserList [options]\n") + kOptionTable + "\n";

// Printed on standard error when the options name no listing, or name more than one. The expected
// text must match the program's wording exactly.
const char* const kSelectionError =
    "You have to specify at one of list-users, list-groups, user or group.\n\n";
// Expected alone on standard error whenever the capability check says the server lacks the CLI
// service.
const char* const kNotSupported = "linux user management cli is not supported by the server\n";
// Expected once the token's Base64 decodes but does not split into host, a valid port and a
// session, and also for an empty token.
const char* const kDamaged = "Cannot decode token! Damaged or miss-formed token!\n";

// Detailed user views start with an empty line, so concatenated entries are separated by one blank
// line. Each group goes on its own line, indented by eight spaces.
const char* const kDemo2Detailed =
    "\n"
    "Username:    demo2\n"
    "User-ID:     1002\n"
    "Description: Demo user two\n"
    "Disabled:    false\n"
    "Groups:      \n"
    "        Users\n";
// A user without groups shows "No groups" on the Groups line itself rather than an empty indented
// list.
const char* const kGuestDetailed =
    "\n"
    "Username:    guest\n"
    "User-ID:     1003\n"
    "Description: Guest account\n"
    "Disabled:    true\n"
    "Groups:      No groups\n";
// Detailed group views mirror the user layout: Members on its own line, then one indented member
// per line.
const char* const kAdminsDetailed =
    "\n"
    "Groupname:   Admins\n"
    "Group-ID:    2002\n"
    "Description: Administrators\n"
    "Members:     \n"
    "        demo1\n";
// Members of Users appear in the order demo1, demo2, which is the order the seeded database holds
// them in.
const char* const kUsersDetailed =
    "\n"
    "Groupname:   Users\n"
    "Group-ID:    2001\n"
    "Description: All users\n"
    "Members:     \n"
    "        demo1\n"
    "        demo2\n";
// Header printed only by -C; -c prints the rows alone.
const char* const kUserHeader = "username,userid,description,disabled,groups\n";
// Descriptions are quoted in every row, and groups are joined with ';'. guest has no groups, so
// its last field is empty after the comma. demo1 lists Users before Admins, the database order,
// not alphabetical.
const char* const kUserRows =
    "demo1,1001,\"Demo user one\",false,Users;Admins\n"
    "demo2,1002,\"Demo user two\",false,Users\n"
    "guest,1003,\"Guest account\",true,\n";
// Group CSV header; the members field is joined with ';' like the user groups field.
const char* const kGroupHeader = "groupname,groupid,description,members\n";
const char* const kGroupRows =
    "Admins,2002,\"Administrators\",demo1\n"
    "Users,2001,\"All users\",demo1;demo2\n";

// Fixture: each test gets the base harness's server, seeded with the demo users and groups, and
// runs the VTRXuserList binary as a child process.
class UserListTest : public e2e::ServerTest {
 protected:
  // The base SetUp must run first so the server and its database exist before they are seeded.
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
  }

  // Runs the program with the standard CLI environment, which the tests show carries both
  // VTRX_TOKEN and VTRX_CAFILE for this server.
  e2e::ProcessResult list(const std::vector<std::string>& arguments) {
    return run("VTRXuserList", arguments, cliEnvironment());
  }
  // Overload for tests that control the whole environment; an empty Environment gives the child no
  // variables at all.
  e2e::ProcessResult list(const std::vector<std::string>& arguments,
                          const e2e::Environment& environment) {
    return run("VTRXuserList", arguments, environment);
  }
  // Copies the standard environment and replaces only VTRX_TOKEN, so the CA file stays set and
  // only the token's effect is tested.
  e2e::Environment withToken(const std::string& token) const {
    e2e::Environment environment = cliEnvironment();
    environment["VTRX_TOKEN"] = token;
    return environment;
  }
  // Host and port as the program must send them in the Host header, and as it names the server in
  // its messages.
  std::string serverName() const { return "127.0.0.1:" + std::to_string(port()); }
};

// One command line and the exact standard output it must produce.
struct ListingCase {
  std::vector<std::string> arguments;
  std::string out;
};

// Covers each listing and view. The cases pin the precedence rules: -c beats -d, -C beats -c, and
// a single -u or -g prints the detailed view even without -d.
TEST_F(UserListTest, PrintsEveryViewOfTheDemoDatabase) {
  const ListingCase cases[] = {
      {{"-U"}, "demo1\ndemo2\nguest\n"},
      {{"--list-users", "-d"}, std::string(kDemo1Detailed) + kDemo2Detailed + kGuestDetailed},
      {{"-U", "-c"}, kUserRows},
      {{"-U", "-C"}, std::string(kUserHeader) + kUserRows},
      {{"-U", "-c", "-d"}, kUserRows},
      {{"-U", "-c", "-C"}, std::string(kUserHeader) + kUserRows},
      {{"-G"}, "Admins\nUsers\n"},
      {{"--list-groups", "--detailed"}, std::string(kAdminsDetailed) + kUsersDetailed},
      {{"-G", "--csv"}, kGroupRows},
      {{"-G", "--csv-with-header"}, std::string(kGroupHeader) + kGroupRows},
      {{"-u", "demo1"}, kDemo1Detailed},
      {{"--user", "demo1", "-d"}, kDemo1Detailed},
      {{"-u", "guest"}, kGuestDetailed},
      {{"-u", "demo1", "-c"}, "demo1,1001,\"Demo user one\",false,Users;Admins\n"},
      {{"-u", "demo1", "-C"},
       std::string(kUserHeader) + "demo1,1001,\"Demo user one\",false,Users;Admins\n"},
      {{"-g", "Users"}, kUsersDetailed},
      {{"--group", "Admins", "-c"}, "Admins,2002,\"Administrators\",demo1\n"},
      {{"-g", "Users", "-C"}, std::string(kGroupHeader) + "Users,2001,\"All users\",demo1;demo2\n"},
  };
  // Every case must exit 0 with nothing on standard error. The argument list is printed on failure
  // so the failing case can be identified.
  for (const ListingCase& c : cases) {
    const e2e::ProcessResult result = list(c.arguments);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(c.out, result.out) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ("", result.err) << ::testing::PrintToString(c.arguments);
  }
}

// A single-user query makes exactly two calls: the capability check, then getUser with the
// fixture's session and the name given.
TEST_F(UserListTest, SendsTheSessionToTheCliPathWithHostAndPort) {
  const e2e::ProcessResult result = list({"-u", "demo2"});
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  const auto calls = server().calls().calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("cli:getVersion", calls[0].messageName);
  EXPECT_EQ("cli:getUser", calls[1].messageName);
  EXPECT_EQ(session(), calls[1].argument("authToken"));
  EXPECT_EQ("demo2", calls[1].argument("username"));
  // Both calls must use the fixed binary protocol path and the host with port, and must share one
  // kept connection, so the capability check opens no extra connection.
  for (const auto& call : calls) {
    EXPECT_EQ("/thrift/cli/v1/binary", call.path);
    EXPECT_EQ(serverName(), call.host);
    EXPECT_EQ(calls[0].connection, call.connection) << "one connection for both calls";
  }
}

// The new group gets ID 2003, next after the seeded 2002. A group with no members shows "No
// members" on the Members line.
TEST_F(UserListTest, GroupWithoutMembersAndEmptyListings) {
  kelvora::thrift::common::VXGroup empty;
  empty.name = "Nobody";
  empty.description = "No one here";
  server().database().addGroup(empty);
  e2e::ProcessResult result = list({"-g", "Nobody"});
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ(
      "\n"
      "Groupname:   Nobody\n"
      "Group-ID:    2003\n"
      "Description: No one here\n"
      "Members:     No members\n",
      result.out);

  // After clear() both databases are empty. Every view, including -C, must print nothing at all,
  // not even a CSV header, and still exit 0.
  server().database().clear();
  for (const char* view : {"-C", "-c", "-d"}) {
    result = list({"-U", view});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ("", result.out + result.err) << view;
    result = list({"-G", view});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ("", result.out + result.err) << view;
  }
}

// A user whose name holds a comma and whose description holds quotes and a newline is added to
// Users, so it shows in both user and group CSV.
TEST_F(UserListTest, CsvQuotesOnlyFieldsThatNeedIt) {
  kelvora::thrift::common::VXUser odd;
  odd.name = "smith, jo";
  odd.description = "says \"hi\"\nand more";
  std::vector<std::string> added;
  server().database().addUser(odd, {"Users"}, added);
  const e2e::ProcessResult result = list({"-U", "-C"});
  ASSERT_TRUE(result.exitedWith(0)) << result.describe();
  // The name is quoted only because of its comma. Inner quotes are doubled, and the newline stays
  // raw inside the quoted field. Plain names stay unquoted.
  EXPECT_EQ(std::string(kUserHeader) +
                "demo1,1001,\"Demo user one\",false,Users;Admins\n"
                "demo2,1002,\"Demo user two\",false,Users\n"
                "guest,1003,\"Guest account\",true,\n"
                "\"smith, jo\",1004,\"says \"\"hi\"\"\nand more\",false,Users\n",
            result.out);
  // The members field is quoted as a whole because one member contains a comma; the ';' separators
  // alone do not force quoting.
  const e2e::ProcessResult groups = list({"-g", "Users", "-c"});
  EXPECT_EQ("Users,2001,\"All users\",\"demo1;demo2;smith, jo\"\n", groups.out);
}

// Each case fails the selection rule: nothing selected, two listings, a listing plus a name, or an
// empty name, which counts as not naming anything.
TEST_F(UserListTest, SelectionMustNameExactlyOneThing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-d"},
      {"-U", "-G"},
      {"-U", "-u", "demo1"},
      {"-u", "demo1", "-g", "Users"},
      {"-u", ""},
      {"-g", ""},
      {"-G", "-g", "Users"},
  };
  // Status 1, the selection message on standard error and the short usage on standard output, for
  // every case.
  for (const auto& arguments : cases) {
    const e2e::ProcessResult result = list(arguments);
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(kSelectionError, result.err) << ::testing::PrintToString(arguments);
    EXPECT_EQ(kShortUsage, result.out) << ::testing::PrintToString(arguments);
  }
  // No recorded calls proves the selection is checked before any connection is made.
  EXPECT_TRUE(server().calls().calls().empty()) << "no connection for a selection error";
}

// The token is invalid, yet the selection error is reported, so decoding the token must happen
// after the selection check.
TEST_F(UserListTest, SelectionIsCheckedBeforeTheToken) {
  const e2e::ProcessResult result = list({"-U", "-G"}, withToken("not a token"));
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ(kSelectionError, result.err);
}

// The empty environment means no token is available. Help wins over a conflicting selection and
// over -v; -v alone prints only the version line.
TEST_F(UserListTest, HelpAndVersionNeedNoToken) {
  struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"-h"}, kUsage},
      {{"--help", "-U", "-G"}, kUsage},
      {{"-h", "-v"}, kUsage},
      {{"-v"}, "VTRXuserList 1.3.1482.0 (commit 33e2975c )\n"},
  };
  // Each case exits 0 with empty standard error, and none of them contacts the server.
  for (const auto& c : cases) {
    const e2e::ProcessResult result = list(c.arguments, e2e::Environment{});
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ("", result.err);
  }
  EXPECT_TRUE(server().calls().calls().empty());
}

// Each parser error is printed with a trailing empty line and followed by the full usage. The
// first case has no environment, so the required token is missing.
TEST_F(UserListTest, OptionErrorsShowMessageEmptyLineAndUsage) {
  struct {
    std::vector<std::string> arguments;
    e2e::Environment environment;
    std::string err;
  } cases[] = {
      {{"-U"}, {}, "the option '--token' is required but missing\n\n"},
      {{"demo1"},
       cliEnvironment(),
       "too many positional options have been specified on the command line\n\n"},
      {{"-U", "--bogus"}, cliEnvironment(), "unrecognised option '--bogus'\n\n"},
      {{"-u"}, cliEnvironment(), "the required argument for option '--user' is missing\n\n"},
      {{"-U", "--detailed=yes"},
       cliEnvironment(),
       "option '--detailed' does not take any arguments\n\n"},
      {{"-U", "--insecure=1"},
       cliEnvironment(),
       "option '--insecure' does not take any arguments\n\n"},
  };
  // All parser errors exit with status 1, and none of them reaches the server.
  for (const auto& c : cases) {
    const e2e::ProcessResult result = list(c.arguments, c.environment);
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(c.err, result.err) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(kUsage, result.out) << ::testing::PrintToString(c.arguments);
  }
  EXPECT_TRUE(server().calls().calls().empty());
}

// With VTRX_TOKEN removed from the environment, a token passed with -t alone is enough.
TEST_F(UserListTest, TokenOnTheCommandLineAndTheEnvironmentsPrecedence) {
  e2e::Environment noToken = cliEnvironment();
  noToken.erase("VTRX_TOKEN");
  e2e::ProcessResult result = list({"-U", "-t", token()}, noToken);
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("demo1\ndemo2\nguest\n", result.out);

  // The environment's token wins, also over a good --token, and says so.
  result = list({"-U", "--token", "garbage"}, cliEnvironment());
  // The warning names the server decoded from the environment's token, which shows that token is
  // decoded and used while the command-line garbage is ignored.
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("WARNING: VTRX_TOKEN (server '127.0.0.1:" + std::to_string(port()) +
                "') is used instead of --token\n",
            result.err);
  // A set but empty VTRX_TOKEN still takes precedence. It gets its own warning, then fails as a
  // damaged token with status 1.
  result = list({"-U", "--token", token()}, withToken(""));
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ(std::string("WARNING: VTRX_TOKEN is set but empty; it is used instead of --token\n") +
                kDamaged,
            result.err);
  // Both sources hold the identical token here, so no warning is printed.
  result = list({"-U", "--token", token()}, cliEnvironment());
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("", result.err) << "the same token twice is no conflict";

  // Look-alike variables are ignored.
  e2e::Environment lookAlike = noToken;
  lookAlike["vtrx_token"] = token();
  lookAlike["VTRX_TOKEN2"] = token();
  result = list({"-U"}, lookAlike);
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ("the option '--token' is required but missing\n\n", result.err);
}

// Each malformed token must fail locally with status 1 before any connection. The decoded form the
// tests build is host:port:session.
TEST_F(UserListTest, TokenErrors) {
  const std::string notBase64 =
      "Cannot decode token! Error was: attempt to decode a value not in base64 char set\n";
  const std::string p = std::to_string(port());
  struct {
    std::string token;
    std::string err;
  } cases[] = {
      {e2e::makeToken("127.0.0.1", port(), session()) + "\n", notBase64},
      {"abc def", notBase64},
      {"-_-_", notBase64},
      {base64Encode("127.0.0.1:" + p), kDamaged},
      {base64Encode("127.0.0.1:" + p + ":" + session() + ":x"), kDamaged},
      {base64Encode("127.0.0.1::" + session()), kDamaged},
      {base64Encode("127.0.0.1:x" + p + ":" + session()), kDamaged},
      {base64Encode("127.0.0.1: " + p + ":" + session()), kDamaged},
      {base64Encode("127.0.0.1:" + p + "abc:" + session()), kDamaged},
      {base64Encode("127.0.0.1:0:" + session()), kDamaged},
      {base64Encode("127.0.0.1:" + std::to_string(port() + 65536) + ":" + session()), kDamaged},
      {base64Encode("127.0.0.1:2147483648:" + session()), kDamaged},
      {base64Encode("127.0.0.1:-1:" + session()), kDamaged},
      {"", kDamaged},
  };
  // Standard output stays empty for every rejected token.
  for (const auto& c : cases) {
    const e2e::ProcessResult result = list({"-U"}, withToken(c.token));
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(c.err, result.err) << c.token;
    EXPECT_EQ("", result.out) << c.token;
  }
  // The port+65536 case decodes to this server's port if cut to 16 bits, so an empty call log
  // shows the range check happens before truncation.
  EXPECT_TRUE(server().calls().calls().empty()) << "a port cut to 16 bits reached the server";
}

// An empty session is not rejected locally. It is sent as an empty authToken, and the server's
// refusal is reported with a hint to log on again.
TEST_F(UserListTest, EmptySessionIsTheServersToRefuse) {
  const e2e::ProcessResult result =
      list({"-U"}, withToken(e2e::makeToken("127.0.0.1", port(), "")));
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ(
      "error while getting all users. Error was: 'server '127.0.0.1:" + std::to_string(port()) +
          "' refused the session: log on again with VTRXgetToken'.\n",
      result.err);
  EXPECT_EQ("", server().calls().callsTo("cli:getUsers").at(0).argument("authToken"));
}

// The port object stays in scope while the program runs, so the program dials a local port that
// refuses the connection.
TEST_F(UserListTest, ConnectionFailures) {
  const e2e::LoopbackPort closedPort;
  const uint16_t closed = closedPort.port();
  e2e::ProcessResult result = list({"-U"}, withToken(e2e::makeToken("127.0.0.1", closed, "s")));
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ("connection to server '127.0.0.1:" + std::to_string(closed) +
                "' failed! (connection refused)\n",
            result.err);
  EXPECT_EQ("", result.out);

  // An unresolvable name gets its own reason text, with the port taken from the token.
  result = list({"-U"}, withToken(e2e::makeToken("no-such-host.invalid", 443, "s")));
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ("connection to server 'no-such-host.invalid:443' failed! (the name did not resolve)\n",
            result.err);
}

// The server's answer that it lacks support is said alone; a status, or a
// connection that ended before the reply, is named after it.
TEST_F(UserListTest, CapabilityRefusals) {
  // Status and dropped-connection refusals append their cause in parentheses after this text,
  // while the three protocol-level refusals print it alone.
  const std::string unsupported = "linux user management cli is not supported by the server";
  const struct {
    Misbehaviour refusal;
    std::string err;
  } refusals[] = {
      {Misbehaviour::versionNotOne(), kNotSupported},
      {Misbehaviour::capabilityUnset(), kNotSupported},
      {Misbehaviour::capabilityFalse(), kNotSupported},
      {Misbehaviour::httpStatus(404, "Not Found"),
       unsupported + " (it answered HTTP 404 Not Found)\n"},
      {Misbehaviour::dropConnection(),
       unsupported + " (the connection to server '127.0.0.1:" + std::to_string(port()) +
           "' ended before a complete reply)\n"},
  };
  // behave() clears the previous case's misbehaviour before the next one is installed on the
  // capability call.
  for (const auto& c : refusals) {
    server().behave();
    server().misbehave("cli:getVersion", c.refusal);
    const e2e::ProcessResult result = list({"-U"});
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(c.err, result.err) << static_cast<int>(c.refusal.kind);
    EXPECT_EQ("", result.out);
  }
  // No case may go on to request the user listing after the capability check fails.
  EXPECT_TRUE(server().calls().callsTo("cli:getUsers").empty());
}

TEST_F(UserListTest, ServerThatDoesNotSpeakTlsFailsTheHandshake) {
  // A plain TCP listener that answers in clear text fails the handshake.
  e2e::LoopbackPort plain;
  // The listener accepts TCP connections but speaks no TLS, so the program's handshake receives
  // clear text.
  plain.listen();
  // The peer thread accepts one connection, writes a plain HTTP reply without the terminating NUL
  // and closes it. The (void)! discards write's result.
  std::thread peer([fd = plain.fd()] {
    const int connection = accept(fd, nullptr, nullptr);
    if (connection >= 0) {
      const char reply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
      (void)!write(connection, reply, sizeof(reply) - 1);
      close(connection);
    }
  });
  const e2e::ProcessResult result =
      list({"-U"}, withToken(e2e::makeToken("127.0.0.1", plain.port(), "s")));
  // Joined only after the child has exited, so the thread has finished with its single connection.
  peer.join();
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ("TLS handshake with server '127.0.0.1:" + std::to_string(plain.port()) +
                "' failed: wrong version number (the server did not answer with TLS: is it an "
                "HTTPS port?)\n",
            result.err);
  EXPECT_EQ("", result.out);
}

// The server's message when it answered with an error number; why the
// call failed when it did not answer: the session refused, the connection
// lost, a status.
TEST_F(UserListTest, FailedQueriesReportTheServersMessageOrWhyAndEndWithOne) {
  // Server-side errors carry the server's own message, possibly empty as with error(9). Refusals,
  // dropped connections and HTTP statuses are described by the program instead.
  const std::string address = "server '127.0.0.1:" + std::to_string(port()) + "'";
  const std::string refused = address + " refused the session: log on again with VTRXgetToken";
  const std::string lost = "the connection to " + address + " ended before a complete reply";
  // The user listing's prefix reads ". Error was: '" while the other three queries use ".'"
  // directly; each expected string must keep its own form.
  struct {
    std::string messageName;
    Misbehaviour misbehaviour;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"cli:getUsers",
       Misbehaviour::error(5, "database locked"),
       {"-U"},
       "error while getting all users. Error was: 'database locked'.\n"},
      {"cli:getUsers",
       Misbehaviour::error(9),
       {"-U", "-C"},
       "error while getting all users. Error was: ''.\n"},
      {"cli:getGroups",
       Misbehaviour::error(5, "busy"),
       {"-G"},
       "error while getting all groups.'busy'.\n"},
      {"cli:getUser",
       Misbehaviour::error(1, "gone"),
       {"-u", "demo1"},
       "error while getting a user.'gone'.\n"},
      {"cli:getGroup",
       Misbehaviour::error(2, "gone"),
       {"-g", "Users", "-c"},
       "error while getting a group.'gone'.\n"},
      {"cli:getUsers",
       Misbehaviour::unauthorized(),
       {"-U"},
       "error while getting all users. Error was: '" + refused + "'.\n"},
      {"cli:getGroups",
       Misbehaviour::unauthorized(),
       {"-G", "-d"},
       "error while getting all groups.'" + refused + "'.\n"},
      {"cli:getUser",
       Misbehaviour::unauthorized(),
       {"-u", "demo1"},
       "error while getting a user.'" + refused + "'.\n"},
      {"cli:getGroup",
       Misbehaviour::unauthorized(),
       {"-g", "Users"},
       "error while getting a group.'" + refused + "'.\n"},
      {"cli:getUsers",
       Misbehaviour::dropConnection(),
       {"-U"},
       "error while getting all users. Error was: '" + lost + "'.\n"},
      {"cli:getGroups",
       Misbehaviour::dropConnection(),
       {"-G"},
       "error while getting all groups.'" + lost + "'.\n"},
      {"cli:getUser",
       Misbehaviour::http500(),
       {"-u", "demo1"},
       "error while getting a user.'" + address + " answered HTTP 500 Internal Server Error'.\n"},
      {"cli:getUsers",
       Misbehaviour::httpStatus(502, "Bad Gateway"),
       {"-U"},
       "error while getting all users. Error was: '" + address +
           " answered HTTP 502 Bad Gateway'.\n"},
      {"cli:getGroup",
       Misbehaviour::httpStatus(504, "Gateway Time-out"),
       {"-g", "Users"},
       "error while getting a group.'" + address + " answered HTTP 504 Gateway Time-out'.\n"},
      {"cli:getUsers",
       Misbehaviour::haproxyForbidden(),
       {"-U"},
       "error while getting all users. Error was: '" + address +
           " answered HTTP 403 Forbidden saying '403 Forbidden: Request forbidden by "
           "administrative rules.''.\n"},
  };
  // Each case resets the server, breaks one call, and expects status 1 with nothing on standard
  // output, so no partial listing is printed.
  for (const auto& c : cases) {
    server().behave();
    server().misbehave(c.messageName, c.misbehaviour);
    const e2e::ProcessResult result = list(c.arguments);
    EXPECT_TRUE(result.exitedWith(1)) << result.describe();
    EXPECT_EQ(c.err, result.err) << c.messageName;
    EXPECT_EQ("", result.out) << c.messageName;
  }
}

// Only the prefix and the requested name are pinned, because the rest of the not-found message is
// the server's own text.
TEST_F(UserListTest, MissingEntriesCarryTheServersMessage) {
  e2e::ProcessResult result = list({"-u", "nobody"});
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_THAT(result.err, StartsWith("error while getting a user.'"));
  EXPECT_THAT(result.err, HasSubstr("nobody"));
  EXPECT_EQ("", result.out);

  result = list({"-g", "nogroup", "-C"});
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_THAT(result.err, StartsWith("error while getting a group.'"));
  EXPECT_THAT(result.err, HasSubstr("nogroup"));
  EXPECT_EQ("", result.out);
}

// Without VTRX_CAFILE the test CA is not trusted. The failure must be a single line and must come
// before any request is recorded.
TEST_F(UserListTest, UnverifiedServerIsRefusedBeforeTheSessionIsSent) {
  e2e::Environment noCaFile = cliEnvironment();
  noCaFile.erase("VTRX_CAFILE");
  const e2e::ProcessResult result = list({"-U"}, noCaFile);
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_THAT(result.err,
              StartsWith("certificate verification of server '" + serverName() + "' failed: "));
  EXPECT_THAT(result.err, HasSubstr("certificate"));
  EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n')) << result.err;
  EXPECT_EQ("", result.out);
  EXPECT_TRUE(server().calls().calls().empty()) << "the request went out unverified";
}

// Trust can come from --cafile, or from OpenSSL's SSL_CERT_FILE default when neither --cafile nor
// VTRX_CAFILE is given.
TEST_F(UserListTest, TrustComesFromCafileOptionOrOpenSslsDefaults) {
  e2e::Environment noCaFile = cliEnvironment();
  noCaFile.erase("VTRX_CAFILE");
  e2e::ProcessResult result = list({"-G", "--cafile", caFile()}, noCaFile);
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("Admins\nUsers\n", result.out);

  e2e::Environment certFile = noCaFile;
  certFile["SSL_CERT_FILE"] = caFile();
  result = list({"-G"}, certFile);
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("Admins\nUsers\n", result.out);

  // The name in the token must match the certificate: localhost does.
  result = list({"-G"}, withToken(e2e::makeToken("localhost", port(), session())));
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("localhost:" + std::to_string(port()), server().calls().calls().back().host);

  // A missing CA file is reported with the system error text, and the program exits with status 1.
  result = list({"-U", "--cafile", temporaryFolder() + "/missing.pem"}, noCaFile);
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ("--cafile '" + temporaryFolder() +
                "/missing.pem': cannot load trusted certificates: No such file or directory\n",
            result.err);
}

// --insecure lets the untrusted certificate through; the listing succeeds, but a warning still
// goes to standard error.
TEST_F(UserListTest, InsecureSkipsVerificationWithAWarning) {
  e2e::Environment noCaFile = cliEnvironment();
  noCaFile.erase("VTRX_CAFILE");
  const e2e::ProcessResult result = list({"-U", "--insecure"}, noCaFile);
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("demo1\ndemo2\nguest\n", result.out);
  EXPECT_EQ("WARNING: --insecure: the server's certificate is not verified\n", result.err);
}

// A second server whose certificate names another host than the one dialled.
TEST_F(UserListTest, CertificateForAnotherHostIsRefused) {
  // A separate directory keeps the second server's certificate files apart from the fixture
  // server's.
  const std::string folder = temporaryFolder() + "/other";
  std::filesystem::create_directory(folder);
  testserver::TestServer::Options options;
  options.certificateDirectory = folder;
  options.certificateNames.dnsNames = {"other.example"};
  options.certificateNames.ipAddresses = {};
  testserver::TestServer other(options);
  other.database().seedDemo();
  const std::string session = other.accounts().createSession();
  // The environment is built from scratch: the other server's token and CA, and nothing else.
  e2e::Environment environment{{"VTRX_TOKEN", e2e::makeToken("127.0.0.1", other.port(), session)},
                               {"VTRX_CAFILE", other.caFile()}};

  e2e::ProcessResult result = list({"-U"}, environment);
  EXPECT_TRUE(result.exitedWith(1)) << result.describe();
  EXPECT_EQ("certificate verification of server '127.0.0.1:" + std::to_string(other.port()) +
                "' failed: the certificate was not issued for '127.0.0.1' (it was issued for "
                "'other.example')\n",
            result.err);
  // The mismatch must be caught before any request reaches the second server.
  EXPECT_TRUE(other.calls().calls().empty()) << "the request went out to the wrong host";

  // --insecure also skips the host-name check, so the same environment then succeeds.
  result = list({"-U", "--insecure"}, environment);
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("demo1\ndemo2\nguest\n", result.out);
}

// A server that answers the capability check and then closes the kept
// connection: the listing is not written into the closed connection but
// goes out once, on a new one, and succeeds.
TEST_F(UserListTest, ServerClosingBetweenCallsSendsTheNextCallOnANewConnection) {
  // The server closes the connection after answering the capability check, so the listing needs a
  // new connection.
  server().misbehave("cli:getVersion", Misbehaviour::closeAfterReply());
  const e2e::ProcessResult result = list({"-U"});
  EXPECT_TRUE(result.exitedWith(0)) << result.describe();
  EXPECT_EQ("demo1\ndemo2\nguest\n", result.out);
  EXPECT_EQ("", result.err);
  const auto calls = server().calls().calls();
  // Exactly two recorded calls means the listing was neither lost nor sent twice, and the
  // differing connections show it went out on a fresh one.
  ASSERT_EQ(2u, calls.size()) << "each call reached the server once";
  EXPECT_EQ("cli:getVersion", calls[0].messageName);
  EXPECT_EQ("cli:getUsers", calls[1].messageName);
  EXPECT_NE(calls[0].connection, calls[1].connection);
}

// A listing that standard output cannot take (here a full device) is lost:
// that must end with a message and status 1, not look like success.
TEST_F(UserListTest, ListingThatCannotBeWrittenIsAFailure) {
  // Argument strings are split into words by the shell, so "-G -C" becomes two options.
  for (const char* arguments : {"-U", "-G -C", "-u demo1", "-g Users -c"}) {
    // The shell receives the program path as $0 and execs it with standard output on /dev/full,
    // where every write fails. Because of exec, the status observed is the program's own.
    const e2e::ProcessResult result =
        e2e::runProgram("/bin/sh",
                        {"-c", "exec \"$0\" " + std::string(arguments) + " >/dev/full",
                         e2e::programPath("VTRXuserList")},
                        cliEnvironment());
    // Every view must detect the failed write, print one message on standard error and exit with
    // status 1.
    EXPECT_TRUE(result.exitedWith(1)) << arguments << ": " << result.describe();
    EXPECT_EQ("error while writing to standard output.\n", result.err) << arguments;
  }
}

}  // namespace
