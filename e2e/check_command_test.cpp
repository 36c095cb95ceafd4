// The command that a failed change names to check whether it was made,
// end to end: for names that need quoting, escaping or that look like an
// option, the check as printed (on a terminal, and through a pipe), pasted
// into bash as it is, finds the user or group; for the empty name, it lists
// them all, the empty name among them.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text/terminal_text.h"
#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using testserver::Misbehaviour;

struct CheckedName {
  const char* what;
  std::string name;
};

void PrintTo(const CheckedName& name, std::ostream* out) {
  *out << name.what;
}

const CheckedName kNames[] = {
    {"space", "jane doe"},
    {"single quote", "o'neil"},
    {"dollar", "$HOME"},
    {"backslash", "DOMAIN\\jane"},
    {"visible UTF-8", "J\u00FCrgen"},
    {"right-to-left override", "jo\u202Ee"},
    {"escape",
     "a\x1b"
     "b"},
    {"tab", "a\tb"},
    {"line feed", "a\nb"},
    {"tag character", "admin\U000E0041"},
    {"format character", "ad\uFFF9min"},
    {"option-like", "-U"},
    {"option-like with a tab", "-a\tb"},
    {"byte outside UTF-8", "J\xfcrgen"},
};

// A change whose call fails, and the listing that names its check.
struct Change {
  std::string program;
  std::string nameOption;  // the option that takes the name, with "="
  std::string method;
  std::string callFailed;
};

const Change kDeleteUser{"VTRXdelUser", "--username=", "cli:delUser", "delete user failed!"};
const Change kDeleteGroup{"VTRXdelGroup", "--groupName=", "cli:delGroup", "delete group failed!"};

// A server, and a check run as the user pastes it.
class PastedCheckTest : public e2e::ServerTest {
 protected:
  // The check run by bash as pasted, with the programs on the PATH and the
  // token of the server, which answers it as it should.
  ProcessResult runPasted(const std::string& check, const std::string& locale) {
    e2e::Environment environment = cliEnvironment();
    environment["PATH"] = std::string(VTRX_BIN_DIR) + ":" + std::getenv("PATH");
    environment["LC_ALL"] = locale;
    return e2e::runProgram("bash", {"-c", check}, environment);
  }
};

class CheckCommandTest : public PastedCheckTest, public testing::WithParamInterface<CheckedName> {
 protected:
  // The check that change prints for name when the server drops the
  // connection after reading the request (which then changes nothing),
  // from its line on a pseudo-terminal or through a pipe.
  std::string printedCheck(const Change& change, const std::string& name, bool onTerminal) {
    server().misbehave(change.method, Misbehaviour::dropConnection());
    const std::vector<std::string> arguments = {change.nameOption + name};
    std::string line;
    if (onTerminal) {
      e2e::TerminalProgram terminal(e2e::programPath(change.program), arguments, cliEnvironment());
      const ProcessResult r = terminal.wait();
      EXPECT_TRUE(r.exitedWith(1)) << r.describe();
      line = r.out;
      // The terminal ends the line with "\r\n".
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        line.replace(line.size() - 2, 2, "\n");
      }
    } else {
      const ProcessResult r = run(change.program, arguments, cliEnvironment());
      EXPECT_TRUE(r.exitedWith(1)) << r.describe();
      EXPECT_EQ("", r.out);
      line = r.err;
    }
    server().behave();
    const std::string before = change.callFailed +
                               " (the connection to server '127.0.0.1:" + std::to_string(port()) +
                               "' ended before a complete reply; the change may have been made: "
                               "check with ";
    const std::string after = ")\n";
    if (line.size() < before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
        line.compare(line.size() - after.size(), after.size(), after) != 0) {
      ADD_FAILURE() << "no check in: " << line;
      return "";
    }
    return line.substr(before.size(), line.size() - before.size() - after.size());
  }

  // The check of change for name, printed on a terminal and through a pipe,
  // finds name (whose listing names it) in bash under either locale.
  void expectChecksFind(const Change& change, const std::string& name) {
    for (const bool onTerminal : {true, false}) {
      const std::string check = printedCheck(change, name, onTerminal);
      const char* const where = onTerminal ? "on a terminal" : "through a pipe";
      if (onTerminal) {
        EXPECT_EQ(escapedForTerminal(check), check) << "shown as it is";
      }
      for (const char* locale : {"C", "C.UTF-8"}) {
        const ProcessResult r = runPasted(check, locale);
        EXPECT_TRUE(r.exitedWith(0)) << where << ", " << locale << ": " << check << "\n"
                                     << r.describe();
        EXPECT_NE(std::string::npos, r.out.find(name))
            << where << ", " << locale << ": " << check << "\n"
            << r.out;
      }
    }
  }
};

TEST_P(CheckCommandTest, TheCheckOfADeletedUserFindsItWhenPasted) {
  kelvora::thrift::common::VXUser user;
  user.name = GetParam().name;
  user.password = "secret";
  std::vector<std::string> added;
  ASSERT_TRUE(server().database().addUser(user, {}, added).ok());
  expectChecksFind(kDeleteUser, GetParam().name);
}

TEST_P(CheckCommandTest, TheCheckOfADeletedGroupFindsItWhenPasted) {
  kelvora::thrift::common::VXGroup group;
  group.name = GetParam().name;
  ASSERT_TRUE(server().database().addGroup(group).ok());
  expectChecksFind(kDeleteGroup, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Names, CheckCommandTest, testing::ValuesIn(kNames));

// A change asked for the empty name, which neither -u nor -g takes.
struct EmptyNameChange {
  const char* label;
  std::string program;
  std::vector<std::string> arguments;
  std::string method;
  std::string callFailed;
  std::string check;
};

void PrintTo(const EmptyNameChange& change, std::ostream* out) {
  *out << change.label;
}

const EmptyNameChange kEmptyNameChanges[] = {
    {"delUser", "VTRXdelUser", {""}, "cli:delUser", "delete user failed!", "VTRXuserList -U -d"},
    {"addUser",
     "VTRXaddUser",
     {"", "secret"},
     "cli:addUser",
     "add user failed!",
     "VTRXuserList -U -d"},
    {"usermod",
     "VTRXusermod",
     {"-L", ""},
     "cli:enableUser",
     "locking the user '' failed!",
     "VTRXuserList -U -d"},
    {"delGroup",
     "VTRXdelGroup",
     {""},
     "cli:delGroup",
     "delete group failed!",
     "VTRXuserList -G -d"},
    {"addGroup", "VTRXaddGroup", {""}, "cli:addGroup", "add group failed!", "VTRXuserList -G -d"},
    {"gpasswd",
     "VTRXgpasswd",
     {"-a", "demo2", ""},
     "cli:addUserToGroup",
     "add user to group failed!",
     "VTRXuserList -G -d"},
};

class EmptyNameCheckTest : public PastedCheckTest,
                           public testing::WithParamInterface<EmptyNameChange> {};

// The check of a change to the empty name lists every user or group in the
// detailed view; pasted into bash, it runs, and shows the entry whose name
// line is empty. (The service refuses the empty name; the database of the
// test holds one all the same, as another server's may.)
TEST_P(EmptyNameCheckTest, TheCheckListsEveryEntryTheEmptyNameAmongThem) {
  const EmptyNameChange& change = GetParam();
  server().database().seedDemo();
  server().misbehave(change.method, Misbehaviour::dropConnection());
  const ProcessResult failed = run(change.program, change.arguments, cliEnvironment());
  EXPECT_TRUE(failed.exitedWith(1)) << failed.describe();
  EXPECT_EQ(change.callFailed + " (the connection to server '127.0.0.1:" + std::to_string(port()) +
                "' ended before a complete reply; the change may have been made: check with " +
                change.check + ")\n",
            failed.err);
  server().behave();

  // The entry of the empty name, first in name order, and another entry.
  std::string emptyEntry, another;
  if (change.check == "VTRXuserList -U -d") {
    kelvora::thrift::common::VXUser user;
    user.uid = 1500;
    user.description = "no name";
    server().database().storeUnchecked(user);
    emptyEntry =
        "\nUsername:    \nUser-ID:     1500\nDescription: no name\nDisabled:    false\n"
        "Groups:      No groups\n";
    another = "\nUsername:    demo1\n";
  } else {
    kelvora::thrift::common::VXGroup group;
    group.gid = 2500;
    group.description = "no name";
    server().database().storeUnchecked(group);
    emptyEntry =
        "\nGroupname:   \nGroup-ID:    2500\nDescription: no name\nMembers:     No members\n";
    another = "\nGroupname:   Users\n";
  }
  for (const char* locale : {"C", "C.UTF-8"}) {
    const ProcessResult r = runPasted(change.check, locale);
    EXPECT_TRUE(r.exitedWith(0)) << locale << "\n" << r.describe();
    EXPECT_EQ(0u, r.out.find(emptyEntry)) << locale << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(another)) << locale << "\n" << r.out;
    EXPECT_EQ("", r.err) << locale;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, EmptyNameCheckTest, testing::ValuesIn(kEmptyNameChanges),
                         [](const testing::TestParamInfo<EmptyNameChange>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
