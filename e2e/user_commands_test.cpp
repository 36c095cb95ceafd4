// End-to-end tests of the seven user and group commands: each program runs
// as a process against the test server. The outcomes that all commands share
// (success, the server's refusal, a failed call, the frame's failures) run
// over the commands of the program table; each program's own argument
// handling and switch rules follow, and the warning when VTRX_TOKEN wins
// over --token.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using testserver::Misbehaviour;
using testserver::RecordedCall;

using e2e::filled;
using e2e::ProgramRun;

// A command of the program table that changes the database.
class CommandTest : public e2e::ServerTest, public testing::WithParamInterface<ProgramRun> {
 protected:
  // The base SetUp has to run first, because it provides the server; seeding then gives every
  // table row the demo data that its arguments and its done() check rely on.
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
  }

  // Runs the row's program with other arguments but the fixture's usual environment. The overload
  // below runs the row exactly as the table gives it.
  ProcessResult runCommand(const std::vector<std::string>& arguments) {
    return run(GetParam().program, arguments, cliEnvironment());
  }
  ProcessResult runCommand() { return run(GetParam()); }

  // Only the calls to the row's own method, so the cli:getVersion call that comes first is not
  // counted when a test checks how often the command was sent.
  std::vector<RecordedCall> commandCalls() { return server().calls().callsTo(GetParam().method); }
};

// A successful run makes exactly two calls on one connection: cli:getVersion first, then the row's
// method. The method call carries the session of the fixture's token and every argument the row
// lists under sent.
TEST_P(CommandTest, SucceedsAndChangesTheDatabase) {
  const ProgramRun& command = GetParam();
  const ProcessResult r = runCommand();
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(command.out, r.out);
  EXPECT_EQ(command.err, r.err);
  EXPECT_TRUE(command.done(server().database()));

  const std::vector<RecordedCall> calls = server().calls().calls();
  // This ASSERT stops the test before calls[0] and calls[1] are read when fewer than two calls
  // were recorded.
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("cli:getVersion", calls[0].messageName);
  EXPECT_EQ(command.method, calls[1].messageName);
  EXPECT_EQ(calls[0].connection, calls[1].connection) << "both calls on one connection";
  EXPECT_EQ("/thrift/cli/v1/binary", calls[1].path);
  EXPECT_EQ("127.0.0.1:" + std::to_string(port()), calls[1].host);
  EXPECT_EQ(session(), calls[1].argument("authToken"));
  for (const auto& [name, value] : command.sent) {
    EXPECT_EQ(value, calls[1].argument(name)) << name;
  }
}

// The success line is printed whatever message comes with error number 0.
TEST_P(CommandTest, IgnoresTheMessageOfASuccessfulReply) {
  // Error number 0 counts as success, so the program must print the row's success line and must
  // not print the message "just saying".
  server().misbehave(GetParam().method, Misbehaviour::error(0, "just saying"));
  const ProcessResult r = runCommand();
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(GetParam().out, r.out);
  EXPECT_EQ(GetParam().err, r.err);
}

// The message as the server sent it, its line break escaped: standard
// error keeps the refusal to one line.
TEST_P(CommandTest, ReportsTheServersErrorNumberWithItsMessage) {
  const ProgramRun& command = GetParam();
  // Each case holds the number the server answers, its message, and the message as it should
  // appear in the line. An empty message with -1 is still reported, and the newline in "
  // two\nlines " comes out as the two characters backslash and n, with the blanks kept.
  struct Case {
    int32_t number;
    std::string message;
    std::string shown;
  } const cases[] = {{5, "quota 'exceeded'", "quota 'exceeded'"},
                     {-1, "", ""},
                     {7, "  two\nlines ", "  two\\nlines "}};
  for (const Case& c : cases) {
    server().misbehave(command.method, Misbehaviour::error(c.number, c.message));
    const ProcessResult r = runCommand();
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(command.outFailed, r.out);
    EXPECT_EQ(filled(command.refused, "{message}", c.shown), r.err);
    // Restores normal replies, so that no misbehaviour outlasts its case.
    server().behave();
  }
}

// The row's refusedArguments make the database itself refuse. The wording of that refusal is not
// fixed here, so only the text around {message} in the row's template is compared.
TEST_P(CommandTest, ReportsARefusalOfTheRealDatabase) {
  const ProgramRun& command = GetParam();
  const ProcessResult r = runCommand(command.refusedArguments);
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(command.outFailed, r.out);
  // The database's own message, between the parts of the line around it.
  const std::string before = command.refused.substr(0, command.refused.find("{message}"));
  const std::string after = command.refused.substr(before.size() + std::string("{message}").size());
  // The error must be longer than both parts together, so the database's message has at least one
  // character. This also keeps the tail's substr start inside the string.
  ASSERT_GT(r.err.size(), before.size() + after.size()) << r.err;
  EXPECT_EQ(before, r.err.substr(0, before.size()));
  EXPECT_EQ(after, r.err.substr(r.err.size() - after.size()));
  EXPECT_EQ(1u, commandCalls().size());
}

// No reply to judge: the program's line, on the same line why, and what
// became of the change: a refused session changed nothing; after a
// connection dropped once the request was read, or a gateway's or server's
// error, the change may have been made, and the line says how to check.
TEST_P(CommandTest, ReportsACallThatGotNoReplyWithWhy) {
  // A refused session uses the row's failedUnchanged template, because nothing changed. A dropped
  // connection and each HTTP error use the row's failed template, which says the change may have
  // been made.
  const ProgramRun& command = GetParam();
  const std::string named = "server '127.0.0.1:" + std::to_string(port()) + "'";
  const struct {
    Misbehaviour failure;
    std::string err;
  } failures[] = {
      {Misbehaviour::unauthorized(),
       filled(command.failedUnchanged, "{why}",
              named + " refused the session: log on again with VTRXgetToken")},
      {Misbehaviour::dropConnection(),
       filled(command.failed, "{why}",
              "the connection to " + named + " ended before a complete reply")},
      {Misbehaviour::http500(),
       filled(command.failed, "{why}", named + " answered HTTP 500 Internal Server Error")},
      {Misbehaviour::httpStatus(502, "Bad Gateway"),
       filled(command.failed, "{why}", named + " answered HTTP 502 Bad Gateway")},
      {Misbehaviour::httpStatus(504, "Gateway Time-out"),
       filled(command.failed, "{why}", named + " answered HTTP 504 Gateway Time-out")},
      // A front-end's refusal, with what its page says.
      {Misbehaviour::haproxyForbidden(),
       filled(command.failed, "{why}",
              named + " answered HTTP 403 Forbidden saying '403 Forbidden: Request forbidden by "
                      "administrative rules.'")},
  };
  // Each failure is set on the row's method only, so cli:getVersion still succeeds and the program
  // does send the call that then fails.
  for (const auto& failure : failures) {
    server().misbehave(command.method, failure.failure);
    const ProcessResult r = runCommand();
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(command.outFailed, r.out);
    EXPECT_EQ(failure.err, r.err);
    server().behave();
  }
  // One recorded call per failure shows that the program never repeats a call after a failure.
  EXPECT_EQ(std::size(failures), commandCalls().size()) << "each call sent once";
}

// The token points at this server but holds a session the server does not know. The program still
// sends it, and the recorded authToken shows which session was tried.
TEST_P(CommandTest, ASessionTheServerDoesNotKnowIsRefused) {
  const ProcessResult r = run(
      GetParam().program, GetParam().arguments,
      {{"VTRX_TOKEN", e2e::makeToken("127.0.0.1", port(), "stale")}, {"VTRX_CAFILE", caFile()}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(filled(GetParam().failedUnchanged, "{why}",
                   "server '127.0.0.1:" + std::to_string(port()) +
                       "' refused the session: log on again with VTRXgetToken"),
            r.err);
  EXPECT_EQ(GetParam().outFailed, r.out);
  EXPECT_EQ("stale", commandCalls().at(0).argument("authToken"));
}

// The frame's failures end the program before its call.
TEST_P(CommandTest, MakesNoCallWhenTheFrameFails) {
  // Four failures of the frame, each checked before any call to the row's method: a server that
  // denies the capability in its cli:getVersion reply; a certificate that cannot be verified; a
  // token that cannot be decoded; and no token at all.
  const ProgramRun& command = GetParam();
  const std::string address = "127.0.0.1:" + std::to_string(port());

  server().misbehave("cli:getVersion", Misbehaviour::capabilityFalse());
  ProcessResult r = runCommand();
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(command.unsupported, r.err);
  server().behave();

  // Only VTRX_TOKEN is set, without VTRX_CAFILE, so the test CA is not among the trusted
  // certificates and verification fails. rfind with start 0 returning 0 means the error starts
  // with that text.
  r = run(command.program, command.arguments, {{"VTRX_TOKEN", token()}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(0u, r.err.rfind("certificate verification of server '" + address + "' failed: ", 0))
      << r.err;

  // This text is valid base64, since the error is not the base64 one seen in TwoServersTest, but
  // what it holds is no token.
  r = run(command.program, command.arguments, {{"VTRX_TOKEN", "bm90IGEgdG9rZW4="}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("Cannot decode token! Damaged or miss-formed token!\n", r.err);

  // With neither VTRX_TOKEN nor --token, the parser reports the missing option, and the usage text
  // goes to standard output.
  r = run(command.program, command.arguments, {});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("the option '--token' is required but missing\n\n", r.err);
  EXPECT_EQ(0u, r.out.rfind("Usage: " + command.program, 0)) << r.out;

  EXPECT_TRUE(commandCalls().empty());
}

// --insecure lets the run succeed without any CA file, which the frame test above shows is
// otherwise needed.
TEST_P(CommandTest, WorksWithoutCertificateCheckWhenToldSo) {
  std::vector<std::string> arguments = GetParam().arguments;
  arguments.push_back("--insecure");
  const ProcessResult r = run(GetParam().program, arguments, {{"VTRX_TOKEN", token()}});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(GetParam().out, r.out);
  EXPECT_EQ(1u, commandCalls().size());
}

// Each instance is named after its row's label, so every label must be unique and must be a valid
// gtest name.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, testing::ValuesIn(e2e::eachChange()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.label;
                         });

// Help, version and the option errors that every program shares.
struct ProgramText {
  // The program's name, both for programPath and as the name of the test instance.
  std::string program;
  // The first line of the -h output, compared up to its newline.
  std::string usageLine;
  // Its own options in table order: the option column as the table shows it
  // (" arg" for a text, nothing for a switch) and the start of its help text.
  std::vector<std::pair<std::string, std::string>> ownOptions;
  std::string examples;      // the lines after "Examples:" and an empty line
  std::string requiredName;  // the required option reported when none is given
};

// Built once, on the first call, and returned by reference. The order of each ownOptions list must
// be the order of the help output, because the help test searches forward from the previous match.
const std::vector<ProgramText>& programTexts() {
  static const std::vector<ProgramText> table = {
      {"VTRXaddUser",
       "Usage: VTRXaddUser [options] <username> <password>",
       {{"-u [ --username ] arg", "username without domain"},
        {"-p [ --password ] arg", "password (optional)"},
        {"-d [ --description ] arg", "description of the user"},
        {"--disabled", "creates the user disabled"},
        {"-g [ --groups ] arg", "group/s (comma separated) to which this user should"}},
       "VTRXaddUser demo1 password -d Test-user\n"
       "VTRXaddUser demo1 password -g \"Users,Group 1;TestUsers\" -d \"Test-user in groups \"\n"
       "VTRXaddUser demo1 password --disabled -d \"Disable test-user\"\n",
       "--username"},
      {"VTRXpasswd",
       "Usage: VTRXpasswd [options] <username> <password>",
       {{"-u [ --username ] arg", "username without domain"},
        {"-p [ --password ] arg", "password (optional)"}},
       "VTRXpasswd user password\nVTRXpasswd user\n",
       "--username"},
      {"VTRXaddGroup",
       "Usage: VTRXaddGroup [options] <groupname>",
       {{"-g [ --groupName ] arg", "groupName without domain"},
        {"-d [ --description ] arg", "description of the group"}},
       "VTRXaddGroup group1\nVTRXaddGroup group1 -d \"Test group\"\n",
       "--groupName"},
      {"VTRXgpasswd",
       "Usage: VTRXgpasswd [options] <username> <groupname>",
       {{"-a [ --add ]", "add user to group"},
        {"-d [ --delete ]", "delete user from group"},
        {"-g [ --group ] arg", "group to which the user should be added/deleted"},
        {"-u [ --username ] arg", "user which should be added/deleted from group"}},
       "VTRXgpasswd -a user group\nVTRXgpasswd -d user \"group,Test Group\"\n",
       "--group"},
      {"VTRXusermod",
       "Usage: VTRXusermod [options] <username>",
       {{"-L [ --lock ]", "lock a user account"},
        {"-U [ --unlock ]", "unlock a user account"},
        {"-u [ --username ] arg", "user which should be locked/unlocked"}},
       "VTRXusermod -L user\nVTRXusermod -U user\n",
       "--username"},
      {"VTRXdelUser",
       "Usage: VTRXdelUser [options] <username>",
       {{"-u [ --username ] arg", "username without domain"}},
       "VTRXdelUser demo1\n",
       "--username"},
      {"VTRXdelGroup",
       "Usage: VTRXdelGroup [options] <groupname>",
       {{"-g [ --groupName ] arg", "groupName without domain"}},
       "VTRXdelGroup group1\n",
       "--groupName"},
  };
  return table;
}

// Lets gtest print a failing parameter by its program name, not as a dump of its bytes.
void PrintTo(const ProgramText& text, std::ostream* out) {
  *out << text.program;
}

// These tests run the programs directly through runProgram, and no server is contacted.
class ProgramTextTest : public testing::TestWithParam<ProgramText> {};

TEST_P(ProgramTextTest, HelpPrintsTheUsageText) {
  const ProgramText& text = GetParam();
  const ProcessResult r = e2e::runProgram(e2e::programPath(text.program), {"-h"});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("", r.err);
  // The output must start with the usage line followed at once by the help option.
  EXPECT_EQ(0u, r.out.rfind(text.usageLine + "\n  -h [ --help ]", 0)) << r.out;
  const std::string ending = "\n\nExamples:\n\n" + text.examples;
  // Guards the substr below, which would otherwise start before the beginning of the output.
  ASSERT_GT(r.out.size(), ending.size());
  EXPECT_EQ(ending, r.out.substr(r.out.size() - ending.size())) << r.out;
  // The frame's token option, the program's own options in order, each
  // with its help text in the next column, then the certificate options.
  size_t at = r.out.find("\n  -t [ --token ] arg ");
  ASSERT_NE(std::string::npos, at) << r.out;
  for (const auto& [column, help] : text.ownOptions) {
    const size_t columnAt = r.out.find("\n  " + column + " ", at);
    ASSERT_NE(std::string::npos, columnAt) << column << " after position " << at << "\n" << r.out;
    // Skips the newline and the two blanks before the column (3 characters) and the column itself.
    // For "-u [ --username ] arg", which is 21 characters long, the help text is looked for from
    // 24 characters past the newline.
    const size_t helpFrom = columnAt + 3 + column.size();
    const size_t helpAt = r.out.find_first_not_of(' ', helpFrom);
    // The help text must be the first thing after the padding blanks, not found somewhere later in
    // the output.
    EXPECT_EQ(helpAt, r.out.find(help, helpFrom)) << column << ": " << help;
    // Moving on to the help text means the next option has to come after this one, which enforces
    // the table's order.
    at = helpAt;
  }
  // The certificate options come after the last of the program's own options.
  EXPECT_NE(std::string::npos, r.out.find("\n  --cafile arg ", at)) << r.out;
}

TEST_P(ProgramTextTest, VersionPrintsTheVersionLine) {
  const ProcessResult r = e2e::runProgram(e2e::programPath(GetParam().program), {"-v"});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  // The whole line is compared, so any change in the version the programs print needs this
  // expectation changed too.
  EXPECT_EQ(GetParam().program + " 1.3.1482.0 (commit 33e2975c )\n", r.out);
}

TEST_P(ProgramTextTest, OptionErrorsPrintTheUsageText) {
  const ProgramText& text = GetParam();
  const ProcessResult help = e2e::runProgram(e2e::programPath(text.program), {"-h"});
  // Four words is more than any usage line takes, since each takes at most two names.
  const std::vector<std::string> tooMany(4, "word");
  const ProcessResult r =
      e2e::runProgram(e2e::programPath(text.program), tooMany, {{"VTRX_TOKEN", "x"}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("too many positional options have been specified on the command line\n\n", r.err);
  // After an option error, standard output holds exactly the same text that -h prints.
  EXPECT_EQ(help.out, r.out);
}

TEST_P(ProgramTextTest, AMissingNameIsAnOptionError) {
  const ProgramText& text = GetParam();
  const ProcessResult help = e2e::runProgram(e2e::programPath(text.program), {"-h"});
  const ProcessResult r =
      e2e::runProgram(e2e::programPath(text.program), {}, {{"VTRX_TOKEN", "x"}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  // The token is given, so the option reported is the program's own required name from the table.
  EXPECT_EQ("the option '" + text.requiredName + "' is required but missing\n\n", r.err);
  EXPECT_EQ(help.out, r.out);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTextTest, testing::ValuesIn(programTexts()),
                         [](const testing::TestParamInfo<ProgramText>& info) {
                           return info.param.program;
                         });

// Each program's own handling of its arguments.
class ArgumentTest : public e2e::ServerTest {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
  }

  // Runs with the fixture's token and CA file; input goes to the program's standard input.
  ProcessResult runWithServer(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& input = "") {
    return run(program, arguments, cliEnvironment(), input);
  }

  // Flags a count other than one. It returns a default RecordedCall when there is no call, so the
  // test goes on and reports the missing arguments instead of reading front() of an empty vector;
  // when there are several calls, it returns the first.
  RecordedCall onlyCallTo(const std::string& method) {
    const std::vector<RecordedCall> calls = server().calls().callsTo(method);
    EXPECT_EQ(1u, calls.size()) << method;
    return calls.empty() ? RecordedCall() : calls.front();
  }

  // The option table followed by a newline, as the usage text holds it
  // between its first line and "Examples:": what the switch checks print.
  std::string optionTableLines(const std::string& program) {
    const std::string usage = e2e::runProgram(e2e::programPath(program), {"-h"}).out;
    // The table starts after the usage line's newline and stops right before "Examples:". Both of
    // these texts have to be present in the help output.
    const size_t tableStart = usage.find('\n') + 1;
    return usage.substr(tableStart, usage.find("Examples:\n") - tableStart);
  }
};

// The positional name loses its leading and trailing blanks, tab and newline but keeps the inner
// blank. The password and description are sent as given, uid is 0, and with no -g the groups are a
// list of one empty string.
TEST_F(ArgumentTest, AddUserSendsTheUserAsGiven) {
  const ProcessResult r = runWithServer(
      "VTRXaddUser", {" \t new user \n", "pass word", "-d", "  a description ", "--disabled"});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("user 'new user' successfully added!\n", r.out);
  const RecordedCall call = onlyCallTo("cli:addUser");
  EXPECT_EQ("new user", call.argument("user.name"));
  EXPECT_EQ("pass word", call.argument("user.password"));
  EXPECT_EQ("  a description ", call.argument("user.description"));
  EXPECT_EQ("true", call.argument("user.disabled"));
  EXPECT_EQ("0", call.argument("user.uid"));
  EXPECT_EQ("[\"\"]", call.argument("groups"));
  EXPECT_TRUE(server().database().storedUser("new user")->disabled);
}

TEST_F(ArgumentTest, AddUserWithANameOfBlanksSendsAnEmptyName) {
  // Trimming a name of blanks only leaves an empty name, and it is sent all the same; the outcome
  // of the run is not checked.
  runWithServer("VTRXaddUser", {"-u", "   ", "-p", "secret"});
  EXPECT_EQ("", onlyCallTo("cli:addUser").argument("user.name"));
}

// The group text is split at each comma and nowhere else. A semicolon stays inside its group,
// empty pieces are kept at either end or between commas, and blanks are not trimmed.
TEST_F(ArgumentTest, AddUserCutsTheGroupTextAtEveryComma) {
  const struct Case {
    std::string groups;
    std::string sent;
  } cases[] = {
      {"", "[\"\"]"},
      {"Users", "[\"Users\"]"},
      {"Users,Group 1;TestUsers", "[\"Users\", \"Group 1;TestUsers\"]"},
      {"a,,b", "[\"a\", \"\", \"b\"]"},
      {"a,", "[\"a\", \"\"]"},
      {",a", "[\"\", \"a\"]"},
      {",", "[\"\", \"\"]"},
      {" a , b ", "[\" a \", \" b \"]"},
  };
  for (const Case& c : cases) {
    // Clearing the calls and deleting u1 before each case lets onlyCallTo see just this case's
    // call, and lets the add succeed again.
    server().calls().clear();
    server().database().delUser("u1");
    const ProcessResult r = runWithServer("VTRXaddUser", {"u1", "pw", "-g", c.groups});
    EXPECT_TRUE(r.exitedWith(0)) << c.groups << r.describe();
    EXPECT_EQ(c.sent, onlyCallTo("cli:addUser").argument("groups")) << c.groups;
  }
}

TEST_F(ArgumentTest, AddUserListsTheGroupsTheServerAddedTheUserTo) {
  // Only the groups that the server reports are listed, in the order they were given; Nowhere is
  // not among them.
  const ProcessResult r = runWithServer("VTRXaddUser", {"u1", "pw", "-g", "Users,Nowhere,Admins"});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(
      "user 'u1' successfully added!\n"
      "user added to following group/s:\n"
      "\tUsers\n"
      "\tAdmins\n",
      r.out);
}

TEST_F(ArgumentTest, AddUserDisabledSwitchTakesNoValue) {
  // A switch takes no value, so the parser rejects "=yes", prints the usage and exits before
  // connecting.
  const ProcessResult r = runWithServer("VTRXaddUser", {"u1", "pw", "--disabled=yes"});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(0u, r.out.rfind("Usage: VTRXaddUser [options] <username> <password>\n", 0));
  EXPECT_TRUE(server().calls().calls().empty());
}

TEST_F(ArgumentTest, AddGroupTrimsTheNameButNotTheDescription) {
  // The group name loses its tab, blanks and carriage return; the description keeps its blanks. A
  // new group is sent with an empty user list.
  const ProcessResult r =
      runWithServer("VTRXaddGroup", {"-g", "\t Group 1 \r", "-d", " Test group "});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("group 'Group 1' successfully added!\n", r.out);
  const RecordedCall call = onlyCallTo("cli:addGroup");
  EXPECT_EQ("Group 1", call.argument("group.name"));
  EXPECT_EQ(" Test group ", call.argument("group.description"));
  EXPECT_EQ("[]", call.argument("group.groupUsers"));
}

// The names that other programs take are sent and printed as given.
TEST_F(ArgumentTest, OtherProgramsSendNamesUntrimmed) {
  server().database().clear();
  const struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string method;
    std::string argument;
    std::string sent;
    std::string refused;
  } cases[] = {
      {"VTRXpasswd",
       {" demo1 ", "pw"},
       "cli:setUserPassword",
       "username",
       " demo1 ",
       "failed with error '"},
      {"VTRXdelUser",
       {" demo1 "},
       "cli:delUser",
       "user",
       " demo1 ",
       "delete user failed with error '"},
      {"VTRXdelGroup",
       {" Users "},
       "cli:delGroup",
       "group",
       " Users ",
       "delete group failed with error '"},
      {"VTRXusermod",
       {"-L", " demo1 "},
       "cli:enableUser",
       "username",
       " demo1 ",
       "failed with error '"},
      {"VTRXgpasswd",
       {"-a", "demo1", " group,Test Group "},
       "cli:addUserToGroup",
       "groupname",
       " group,Test Group ",
       "failed with error '"},
  };
  for (const Case& c : cases) {
    // Every method answers error 9 with "no", so each case fails the same way and the test looks
    // only at the argument recorded. The programs differ in the words before the message.
    server().misbehave(c.method, Misbehaviour::error(9, "no"));
    const ProcessResult r = runWithServer(c.program, c.arguments);
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(c.refused + "no'!\n", r.err);
    EXPECT_EQ(c.sent, onlyCallTo(c.method).argument(c.argument)) << c.program;
    server().behave();
  }
}

TEST_F(ArgumentTest, DeleteUserPrintsTheNameWithItsBlanks) {
  // A forced success reply, so that the printed name depends on nothing the database would do with
  // the blanked name.
  server().misbehave("cli:delUser", Misbehaviour::error(0));
  const ProcessResult r = runWithServer("VTRXdelUser", {"-u", " demo1 "});
  ASSERT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("user ' demo1 ' successfully deleted!\n", r.out);
}

// The positional name and the option fill the same option, so giving both is a parser error, with
// the usage printed before anything is sent.
TEST_F(ArgumentTest, ANameGivenTwiceIsAnOptionError) {
  const struct Case {
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {"VTRXdelUser", {"demo1", "-u", "demo2"}},
      {"VTRXdelGroup", {"Users", "-g", "Admins"}},
      {"VTRXaddGroup", {"g1", "--groupName", "g2"}},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runWithServer(c.program, c.arguments);
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_NE(std::string::npos, r.err.find("cannot be specified more than once")) << r.err;
    EXPECT_EQ(0u, r.out.rfind("Usage: " + c.program, 0)) << r.out;
  }
  EXPECT_TRUE(server().calls().calls().empty());
}

// gpasswd and usermod need exactly one of their two switches; the check
// comes after the required options and before any connection.
TEST_F(ArgumentTest, SwitchRules) {
  const std::string neitherAddNorDelete = "Specify either add (-a) or delete (-d)!\n";
  const std::string addAndDelete = "Specify either add or delete, but not both!\n";
  const std::string neitherLockNorUnlock = "Specify either lock (-L) or unlock (-U)!\n";
  const std::string lockAndUnlock = "Specify either lock (-L) or unlock (-U), but not both!\n";
  const struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"VTRXgpasswd", {"demo1", "Users"}, neitherAddNorDelete},
      {"VTRXgpasswd", {"-a", "-d", "demo1", "Users"}, addAndDelete},
      {"VTRXgpasswd", {"-ad", "-u", "demo1", "-g", "Users"}, addAndDelete},
      {"VTRXusermod", {"demo1"}, neitherLockNorUnlock},
      {"VTRXusermod", {"-u", "demo1"}, neitherLockNorUnlock},
      {"VTRXusermod", {"-L", "-U", "demo1"}, lockAndUnlock},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runWithServer(c.program, c.arguments);
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(optionTableLines(c.program), r.out) << c.program;
  }
  EXPECT_TRUE(server().calls().calls().empty());
}

// A missing required option is reported before any clash of switches, and -h wins over both, with
// exit status 0 and the usage printed.
TEST_F(ArgumentTest, RequiredOptionsAndHelpComeBeforeTheSwitchRules) {
  const struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } cases[] = {
      {"VTRXgpasswd",
       {"-a", "-d", "-g", "Users"},
       1,
       "the option '--username' is required but missing\n\n"},
      {"VTRXusermod", {"-L", "-U"}, 1, "the option '--username' is required but missing\n\n"},
      {"VTRXgpasswd", {"-a", "-d", "-h"}, 0, ""},
      {"VTRXusermod", {"-h"}, 0, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = runWithServer(c.program, c.arguments);
    EXPECT_TRUE(r.exitedWith(c.status)) << r.describe();
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(0u, r.out.rfind("Usage: " + c.program, 0)) << r.out;
  }
  EXPECT_TRUE(server().calls().calls().empty());
}

// A second test server beside the fixture's, for a token of another server.
class TwoServersTest : public e2e::ServerTest {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
    // The second server writes its certificates into its own folder under the fixture's temporary
    // folder. Its token names localhost, so its address in the warning differs from the first
    // server's 127.0.0.1.
    const std::string folder = temporaryFolder() + "/second";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    testserver::TestServer::Options options;
    options.certificateDirectory = folder;
    second_ = std::make_unique<testserver::TestServer>(options);
    second_->database().seedDemo();
    secondToken_ =
        e2e::makeToken("localhost", second_->port(), second_->accounts().createSession());
  }
  // The second server is destroyed before the base TearDown runs, the reverse of the order in
  // SetUp.
  void TearDown() override {
    second_.reset();
    e2e::ServerTest::TearDown();
  }

  testserver::TestServer& second() { return *second_; }
  const std::string& secondToken() const { return secondToken_; }
  std::string first() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string secondAddress() const { return "localhost:" + std::to_string(second_->port()); }

 private:
  // Held by pointer, because it can only be built in SetUp, after the temporary folder exists.
  std::unique_ptr<testserver::TestServer> second_;
  std::string secondToken_;
};

// VTRX_TOKEN for one server, --token for another: the environment still
// wins, and the warning names both servers, so that the user sees where the
// command went.
TEST_F(TwoServersTest, TheWarningNamesTheServerOfEachToken) {
  // cliEnvironment's VTRX_TOKEN is for the first server, so demo2 is deleted there. The second
  // server keeps its demo2 and records no calls.
  const ProcessResult r = run("VTRXdelUser", {"-t", secondToken(), "demo2"}, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("WARNING: VTRX_TOKEN (server '" + first() + "') is used instead of --token (server '" +
                secondAddress() + "')\n",
            r.err);
  EXPECT_EQ("user 'demo2' successfully deleted!\n", r.out);
  EXPECT_FALSE(server().database().storedUser("demo2").has_value());
  EXPECT_TRUE(second().database().storedUser("demo2").has_value());
  EXPECT_TRUE(second().calls().calls().empty());
}

// A token that cannot be decoded is named without a server; an empty
// VTRX_TOKEN is named as such. Either is then refused as the token used.
TEST_F(TwoServersTest, ATokenThatCannotBeDecodedIsNamedWithoutAServer) {
  // A warning names the server of each token that can be decoded. A valid VTRX_TOKEN still runs
  // the command (exit 0); an undecodable or empty one is then refused with its decoding error
  // (exit 1).
  const std::string notBase64 =
      "Cannot decode token! Error was: attempt to decode a value not in base64 char set\n";
  const std::string damaged = "Cannot decode token! Damaged or miss-formed token!\n";
  const struct {
    std::string environmentToken;
    std::string optionToken;
    int status;
    std::string err;
  } cases[] = {
      {token(), "not a token", 0,
       "WARNING: VTRX_TOKEN (server '" + first() + "') is used instead of --token\n"},
      {"not a token", secondToken(), 1,
       "WARNING: VTRX_TOKEN is used instead of --token (server '" + secondAddress() + "')\n" +
           notBase64},
      {"", secondToken(), 1,
       "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token\n" + damaged},
      {"", "not a token", 1,
       "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token\n" + damaged},
  };
  for (const auto& c : cases) {
    e2e::Environment environment = cliEnvironment();
    environment["VTRX_TOKEN"] = c.environmentToken;
    const ProcessResult r = run("VTRXdelUser", {"--token", c.optionToken, "demo2"}, environment);
    EXPECT_TRUE(r.exitedWith(c.status)) << r.describe();
    EXPECT_EQ(c.err, r.err);
  }
  // Only the first case reached a delete, and only on the first server.
  EXPECT_EQ(1u, server().calls().callsTo("cli:delUser").size());
  EXPECT_TRUE(second().calls().calls().empty());
}

}  // namespace
