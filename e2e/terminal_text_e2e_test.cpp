// Text from the server, and names typed on the command line and echoed
// back, end to end: hostile names, descriptions and messages as the test
// server holds and sends them, shown escaped when the program writes to a
// terminal (a pseudo-terminal here); through a pipe, every byte as sent on
// standard output, and on standard error each control character (C0, DEL,
// C1) escaped, so that each failure stays one line (one_line_failures_test.cpp
// holds line breaks).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using testserver::Misbehaviour;

// A text a hostile server or account holder may put into a name, a
// description or a message, how a terminal shows it, and how standard error
// shows it through a pipe.
struct HostileText {
  const char* what;
  std::string raw;
  std::string shown;
  std::string onOneLine;
};

void PrintTo(const HostileText& text, std::ostream* out) {
  *out << text.what;
}

// Each text can stand in a name: it needs neither NUL nor ',' nor blanks at
// its ends.
const HostileText kHostileTexts[] = {
    {"control byte", "bad\x01name", "bad\\x01name", "bad\\x01name"},
    {"title change", "ti\x1b]0;owned\x07tle", "ti\\x1b]0;owned\\x07tle", "ti\\x1b]0;owned\\x07tle"},
    {"OSC 52 clipboard", "cl\x1b]52;c;cm0gLXJm\x1b\\ip", "cl\\x1b]52;c;cm0gLXJm\\x1b\\ip",
     "cl\\x1b]52;c;cm0gLXJm\\x1b\\ip"},
    {"cursor up and erase line", "up\x1b[1A\x1b[2Kx", "up\\x1b[1A\\x1b[2Kx", "up\\x1b[1A\\x1b[2Kx"},
    {"carriage return, tab and line feed", "cr\rtab\tlf\nx", "cr\\rtab\\tlf\\nx",
     "cr\\rtab\\tlf\\nx"},
    {"DEL and backspace", "de\x7f\x08l", "de\\x7f\\x08l", "de\\x7f\\x08l"},
    {"C1 control CSI",
     "c1\xc2\x9b"
     "2J",
     "c1\\xc2\\x9b2J", "c1\\xc2\\x9b2J"},
    {"Latin-1 byte outside UTF-8", "J\xfcrgen", "J\\xfcrgen", "J\xfcrgen"},
    {"overlong ESC", "ov\xc0\x9b", "ov\\xc0\\x9b", "ov\xc0\\x9b"},
    {"right-to-left override and isolate", "ab\u202Ecd\u2066e\u2069f",
     "ab\\u202ecd\\u2066e\\u2069f", "ab\u202Ecd\u2066e\u2069f"},
    {"invisible characters and a line separator", "ad\u200Bmin\uFEFFx\u2028y",
     "ad\\u200bmin\\ufeffx\\u2028y", "ad\u200Bmin\uFEFFx\u2028y"},
    {"tag character, variation selector and Hangul filler", "ad\U000E0041min\uFE0Fx\u3164y",
     "ad\\U000e0041min\\ufe0fx\\u3164y", "ad\U000E0041min\uFE0Fx\u3164y"},
    {"format characters that are not default-ignorable", "ad\uFFF9min\U00013430x",
     "ad\\ufff9min\\U00013430x", "ad\uFFF9min\U00013430x"},
};

// "\r\n", which the terminal makes of each line end, as "\n" again.
std::string withLineFeeds(std::string text) {
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
    ++at;
  }
  return text;
}

class TerminalTextTest : public e2e::ServerTest {
 protected:
  // The program (a path, or a name looked up in PATH) with standard input,
  // output and error on a pseudo-terminal; out is what the terminal showed.
  static ProcessResult onTerminalAt(const std::string& path,
                                    const std::vector<std::string>& arguments,
                                    const e2e::Environment& environment) {
    e2e::TerminalProgram terminal(path, arguments, environment);
    ProcessResult result = terminal.wait();
    result.out = withLineFeeds(result.out);
    return result;
  }
  ProcessResult onTerminal(const std::string& program, const std::vector<std::string>& arguments) {
    return onTerminalAt(e2e::programPath(program), arguments, cliEnvironment());
  }
  ProcessResult throughPipe(const std::string& program, const std::vector<std::string>& arguments) {
    return run(program, arguments, cliEnvironment());
  }

  // A user named name, described as "about name", in the group "g name",
  // described as "group of name".
  void addUserInGroup(const std::string& name) {
    kelvora::thrift::common::VXGroup group;
    group.name = "g " + name;
    group.description = "group of " + name;
    ASSERT_TRUE(server().database().addGroup(group).ok());
    kelvora::thrift::common::VXUser user;
    user.name = name;
    user.description = "about " + name;
    user.password = "secret";
    std::vector<std::string> added;
    ASSERT_TRUE(server().database().addUser(user, {group.name}, added).ok());
  }
};

class HostileTextEachTest : public TerminalTextTest,
                            public testing::WithParamInterface<HostileText> {};

// text with each placeholder replaced by value.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// A view of VTRXuserList and what it prints for the one user and group of
// addUserInGroup: "{name}" stands for the name, "{name field}" and
// "{group field}" for the user's and the group's name as CSV fields.
struct ListingView {
  std::vector<std::string> arguments;  // "{name}" for the user's name
  std::string listing;
};

const ListingView kListingViews[] = {
    {{"-U"}, "{name}\n"},
    {{"-G"}, "g {name}\n"},
    {{"-u", "{name}", "-d"},
     "\n"
     "Username:    {name}\n"
     "User-ID:     1001\n"
     "Description: about {name}\n"
     "Disabled:    false\n"
     "Groups:      \n"
     "        g {name}\n"},
    {{"-G", "-d"},
     "\n"
     "Groupname:   g {name}\n"
     "Group-ID:    2001\n"
     "Description: group of {name}\n"
     "Members:     \n"
     "        {name}\n"},
    {{"-U", "-c"}, "{name field},1001,\"about {name}\",false,{group field}\n"},
    {{"-G", "-c"}, "{group field},2001,\"group of {name}\",{name field}\n"},
};

// The listing of view with name in the form at hand; CSV quotes a field
// that holds a line break.
std::string listingWith(const ListingView& view, const std::string& name, bool csvQuoted) {
  const auto field = [csvQuoted](const std::string& text) {
    return csvQuoted ? "\"" + text + "\"" : text;
  };
  std::string listing = replaced(view.listing, "{name field}", field(name));
  listing = replaced(listing, "{group field}", field("g " + name));
  return replaced(listing, "{name}", name);
}

TEST_P(HostileTextEachTest, ListingShowsItEscapedOnATerminalAndRawThroughAPipe) {
  const HostileText& text = GetParam();
  addUserInGroup(text.raw);
  const bool csvQuoted = text.raw.find_first_of("\r\n") != std::string::npos;
  for (const ListingView& view : kListingViews) {
    std::vector<std::string> arguments;
    for (const std::string& argument : view.arguments) {
      arguments.push_back(replaced(argument, "{name}", text.raw));
    }
    const std::string what = testing::PrintToString(view.arguments);

    const ProcessResult terminal = onTerminal("VTRXuserList", arguments);
    EXPECT_TRUE(terminal.exitedWith(0)) << what << "\n" << terminal.describe();
    EXPECT_EQ(listingWith(view, text.shown, csvQuoted), terminal.out) << what;

    const ProcessResult pipe = throughPipe("VTRXuserList", arguments);
    EXPECT_TRUE(pipe.exitedWith(0)) << what << "\n" << pipe.describe();
    EXPECT_EQ(listingWith(view, text.raw, csvQuoted), pipe.out) << what;
    EXPECT_EQ("", pipe.err) << what;
  }
}

// The name typed on the command line is echoed in the success line, the
// groups the server reports after it; the server's message after a refusal,
// on standard error.
TEST_P(HostileTextEachTest, CommandEchoShowsItEscapedOnATerminalAndRawThroughAPipe) {
  const HostileText& text = GetParam();
  kelvora::thrift::common::VXGroup group;
  group.name = "g " + text.raw;
  ASSERT_TRUE(server().database().addGroup(group).ok());
  const std::vector<std::string> addUser = {text.raw, "-p", "pw", "-g", group.name};
  const auto added = [](const std::string& name) {
    return "user '" + name + "' successfully added!\nuser added to following group/s:\n\tg " +
           name + "\n";
  };

  const ProcessResult terminal = onTerminal("VTRXaddUser", addUser);
  EXPECT_TRUE(terminal.exitedWith(0)) << terminal.describe();
  EXPECT_EQ(added(text.shown), terminal.out);

  ASSERT_TRUE(server().database().delUser(text.raw).ok());
  const ProcessResult pipe = throughPipe("VTRXaddUser", addUser);
  EXPECT_TRUE(pipe.exitedWith(0)) << pipe.describe();
  EXPECT_EQ(added(text.raw), pipe.out);

  server().misbehave("cli:delUser", Misbehaviour::error(9, "refused " + text.raw));
  const ProcessResult refusedOnTerminal = onTerminal("VTRXdelUser", {"x"});
  EXPECT_TRUE(refusedOnTerminal.exitedWith(1)) << refusedOnTerminal.describe();
  EXPECT_EQ("delete user failed with error 'refused " + text.shown + "'!\n", refusedOnTerminal.out);
  const ProcessResult refusedThroughPipe = throughPipe("VTRXdelUser", {"x"});
  EXPECT_TRUE(refusedThroughPipe.exitedWith(1)) << refusedThroughPipe.describe();
  EXPECT_EQ("delete user failed with error 'refused " + text.onOneLine + "'!\n",
            refusedThroughPipe.err);
  EXPECT_EQ("", refusedThroughPipe.out);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextEachTest, testing::ValuesIn(kHostileTexts),
                         [](const testing::TestParamInfo<HostileText>& info) {
                           return "Text" + std::to_string(info.index);
                         });

// The user and group names used below, raw, as a terminal shows them and
// as standard error shows them through a pipe.
const HostileText kUser = {"user", "u\x1b]0;t\x07\xc2\x9b", "u\\x1b]0;t\\x07\\xc2\\x9b",
                           "u\\x1b]0;t\\x07\\xc2\\x9b"};
const HostileText kGroup = {"group", "g\x1b[2J\r\xff", "g\\x1b[2J\\r\\xff", "g\\x1b[2J\\r\xff"};
// The user's name as a shell word in the command that checks a change, on
// standard error: in bash's $'...' quoting, which reads the escapes back as
// the name's bytes; through a pipe with its control characters alone
// escaped.
// (The name never goes to standard output as a word.)
const HostileText kUserWord = {"user word", "", "$'u\\x1b]0;t\\x07\\xc2\\x9b'",
                               "$'u\\x1b]0;t\\x07\\xc2\\x9b'"};

// Where a line goes: standard output through a pipe, a terminal, or
// standard error through a pipe.
enum class Shown { kRaw, kOnTerminal, kOnOneLine };

const std::string& form(const HostileText& text, Shown shown) {
  switch (shown) {
    case Shown::kRaw:
      return text.raw;
    case Shown::kOnTerminal:
      return text.shown;
    case Shown::kOnOneLine:
      return text.onOneLine;
  }
  return text.raw;
}

// text with each "{user}", "{group}" and "{user word}" replaced by that
// name or word as shown there.
std::string withNames(const std::string& text, Shown shown) {
  const std::string names =
      replaced(replaced(text, "{user}", form(kUser, shown)), "{group}", form(kGroup, shown));
  return replaced(names, "{user word}", form(kUserWord, shown));
}

// Each command program's line that echoes the names typed on its command
// line: on standard output after success, on standard error when no reply
// arrived.
TEST_F(TerminalTextTest, EveryCommandShowsTheNamesItEchoesEscaped) {
  // Why a dropped call failed, and what became of its change.
  const std::string lost = " (the connection to server '127.0.0.1:" + std::to_string(port()) +
                           "' ended before a complete reply; the change may have been made";
  const struct Case {
    std::string program;
    std::vector<std::string> arguments;
    bool member;              // the user starts in the group
    const char* droppedCall;  // the call whose connection the server drops
    std::string line;
  } cases[] = {
      {"VTRXaddGroup", {"{group}"}, false, nullptr, "group '{group}' successfully added!"},
      {"VTRXdelGroup", {"{group}"}, false, nullptr, "group '{group}' successfully deleted!"},
      {"VTRXdelUser", {"{user}"}, false, nullptr, "user '{user}' successfully deleted!"},
      {"VTRXgpasswd",
       {"-a", "{user}", "{group}"},
       false,
       nullptr,
       "user '{user}' successfully added to group '{group}'."},
      {"VTRXgpasswd",
       {"-d", "{user}", "{group}"},
       true,
       nullptr,
       "user '{user}' successfully deleted from group '{group}'."},
      {"VTRXpasswd",
       {"{user}", "pw"},
       false,
       nullptr,
       "set password for user '{user}' successfully."},
      {"VTRXusermod", {"-L", "{user}"}, false, nullptr, "locked user '{user}' successfully."},
      {"VTRXusermod", {"-U", "{user}"}, false, nullptr, "unlocked user '{user}' successfully."},
      {"VTRXpasswd",
       {"{user}", "pw"},
       false,
       "cli:setUserPassword",
       "error setting password for user '{user}'." + lost +
           ": setting the password again is safe)"},
      {"VTRXusermod",
       {"-L", "{user}"},
       false,
       "cli:enableUser",
       "locking the user '{user}' failed!" + lost + ": check with VTRXuserList -u {user word})"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(withNames(argument, Shown::kRaw));
    }
    for (const bool terminal : {true, false}) {
      server().behave();
      server().database().clear();
      if (c.program != "VTRXaddGroup") {
        kelvora::thrift::common::VXGroup group;
        group.name = kGroup.raw;
        ASSERT_TRUE(server().database().addGroup(group).ok());
      }
      kelvora::thrift::common::VXUser user;
      user.name = kUser.raw;
      const std::vector<std::string> groups =
          c.member ? std::vector<std::string>{kGroup.raw} : std::vector<std::string>{};
      std::vector<std::string> added;
      ASSERT_TRUE(server().database().addUser(user, groups, added).ok());
      if (c.droppedCall != nullptr) {
        server().misbehave(c.droppedCall, Misbehaviour::dropConnection());
      }

      const std::string what =
          c.program + " " + c.arguments[0] + (terminal ? " on a terminal" : " through a pipe");
      const ProcessResult result =
          terminal ? onTerminal(c.program, arguments) : throughPipe(c.program, arguments);
      const int status = c.droppedCall == nullptr ? 0 : 1;
      EXPECT_TRUE(result.exitedWith(status)) << what << "\n" << result.describe();
      const std::string& written = terminal || status == 0 ? result.out : result.err;
      const Shown shown = terminal      ? Shown::kOnTerminal
                          : status == 0 ? Shown::kRaw
                                        : Shown::kOnOneLine;
      EXPECT_EQ(withNames(c.line, shown) + "\n", written) << what;
    }
  }
}

// Messages on standard error that carry what the user typed or the server
// sent: an option the parser refused, a server name that cannot go into a
// token, the server's message after a failed query, the reason phrase of a
// gateway's status (a byte that some terminals take as an escape). Through
// a pipe their control characters (C0, DEL, C1) are escaped too, the rest
// is as sent.
TEST_F(TerminalTextTest, ErrorMessagesShowTypedAndSentTextEscaped) {
  server().misbehave("cli:getUsers", Misbehaviour::error(3, "no \x1b]52;c;aGk=\x07 today"));
  server().misbehave("cli:delUser", Misbehaviour::httpStatus(504,
                                                             "Gateway \x9b"
                                                             "2J Time-out"));
  const std::string gateway = "delete user failed! (server '127.0.0.1:" + std::to_string(port()) +
                              "' answered HTTP 504 Gateway ";
  const std::string check =
      " Time-out; the change may have been made: check with VTRXuserList "
      "-u demo2)\n";
  const struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string shown;        // the line on a terminal
    std::string throughPipe;  // the line through a pipe
  } cases[] = {
      {"VTRXuserList",
       {"--bo\x1b[2Jgus"},
       "unrecognised option '--bo\\x1b[2Jgus'\n",
       "unrecognised option '--bo\\x1b[2Jgus'\n"},
      {"VTRXgetToken",
       {"ho:s\x1bt", "admin", "-p", "pw"},
       "server name 'ho:s\\x1bt' contains ':' and cannot be carried in a token: give the host "
       "name alone and the port with -o\n",
       "server name 'ho:s\\x1bt' contains ':' and cannot be carried in a token: give the host "
       "name alone and the port with -o\n"},
      {"VTRXuserList",
       {"-U"},
       "error while getting all users. Error was: 'no \\x1b]52;c;aGk=\\x07 today'.\n",
       "error while getting all users. Error was: 'no \\x1b]52;c;aGk=\\x07 today'.\n"},
      {"VTRXdelUser", {"demo2"}, gateway + "\\x9b2J" + check, gateway + "\\x9b2J" + check},
  };
  for (const Case& c : cases) {
    const ProcessResult terminal = onTerminal(c.program, c.arguments);
    EXPECT_TRUE(terminal.exitedWith(1)) << terminal.describe();
    EXPECT_EQ(c.shown, terminal.out.substr(0, terminal.out.find('\n') + 1)) << c.program;
    EXPECT_EQ(std::string::npos, terminal.out.find('\x1b')) << terminal.out;

    const ProcessResult pipe = throughPipe(c.program, c.arguments);
    EXPECT_TRUE(pipe.exitedWith(1)) << pipe.describe();
    EXPECT_EQ(c.throughPipe, pipe.err.substr(0, pipe.err.find('\n') + 1)) << c.program;
  }
}

// Whether a text is escaped depends on the stream it goes to alone: with
// one stream on the terminal and the other into a file, the terminal shows
// its line escaped, and the file gets its line as it is (standard output)
// or with its control characters escaped (standard error). The
// warning about the --token given beside VTRX_TOKEN names the server typed
// in it (on standard error); the success line names the user (on standard
// output).
TEST_F(TerminalTextTest, EachStreamIsJudgedOnItsOwn) {
  const std::string typedToken = e2e::makeToken("ho\x1b]0;t\x07s\u202et", 443, "s");
  const std::string warning = "WARNING: VTRX_TOKEN (server '127.0.0.1:" + std::to_string(port()) +
                              "') is used instead of --token (server 'ho";
  const std::string file = testing::TempDir() + "terminal_text_" + std::to_string(getpid());
  const struct Case {
    const char* redirect;  // of the stream that goes into the file
    std::string onTerminal;
    std::string inFile;
  } cases[] = {
      {">", warning + "\\x1b]0;t\\x07s\\u202et:443')\n",
       "user '" + kUser.raw + "' successfully deleted!\n"},
      {"2>", "user '" + kUser.shown + "' successfully deleted!\n",
       warning + "\\x1b]0;t\\x07s\u202et:443')\n"},
  };
  for (const Case& c : cases) {
    kelvora::thrift::common::VXUser user;
    user.name = kUser.raw;
    std::vector<std::string> added;
    ASSERT_TRUE(server().database().addUser(user, {}, added).ok());
    const ProcessResult result =
        onTerminalAt("sh",
                     {"-c", std::string("exec \"$0\" \"$@\" ") + c.redirect + "'" + file + "'",
                      e2e::programPath("VTRXdelUser"), "--token", typedToken, kUser.raw},
                     cliEnvironment());
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(c.onTerminal, result.out) << c.redirect;
    std::ifstream written(file, std::ios::binary);
    EXPECT_EQ(c.inFile, std::string(std::istreambuf_iterator<char>(written), {})) << c.redirect;
  }
  std::remove(file.c_str());
}

}  // namespace
