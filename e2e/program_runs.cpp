/*
 * Builds the table of program runs once, as a function-local static returned by reference, and
 * offers selections of it as copied vectors in table order. Each selection goes through runsWhere,
 * which keeps the rows a predicate passes. When given a string member, runsWhere also drops any
 * row whose value of that member equals one already kept, so the order of rows decides which run
 * stands for a program or a call. The done checks of changing rows read the test server's
 * UserDatabase, and filled puts text into a line's placeholders once a test knows it.
 */
#include "e2e/program_runs.h"

#include <algorithm>

namespace e2e {

// The detailed view opens with an empty line. Each group of demo1, Users then Admins, follows the
// Groups line on its own line, indented by eight spaces, and the Groups line keeps a trailing
// space after its colon.
const char* const kDemo1Detailed =
    "\n"
    "Username:    demo1\n"
    "User-ID:     1001\n"
    "Description: Demo user one\n"
    "Disabled:    false\n"
    "Groups:      \n"
    "        Users\n"
    "        Admins\n";

namespace {

using testserver::UserDatabase;

// A CLI program's lines when the capability call said no.
const char* const kCliUnsupported = "linux user management cli is not supported by the server\n";
// Rows hold this with {why} unfilled; a test puts the status the server answered into it with
// filled.
const char* const kCliUnsupportedAnswered =
    "linux user management cli is not supported by the server (it answered {why})\n";

// A linear search, as a group's member list is a plain vector of names; the membership checks of
// the gpasswd rows use it.
bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The runs of the table that pass, and of those only the first of each
// value of firstOfEach when it is given.
std::vector<ProgramRun> runsWhere(const std::function<bool(const ProgramRun&)>& passes,
                                  std::string ProgramRun::*firstOfEach = nullptr) {
  // A row is kept when passes accepts it and no kept row shares its firstOfEach value. Rows that
  // fail passes are never kept, so they never hide a later row. For eachCliCall, usermodLock and
  // usermodUnlock both call cli:enableUser, so only usermodLock, which comes first, is kept.
  std::vector<ProgramRun> runs;
  for (const ProgramRun& run : programRuns()) {
    // With firstOfEach null, seen stays false and every passing row is kept; the pointer to member
    // reads the same string field from both rows being compared.
    const bool seen = firstOfEach != nullptr &&
                      std::any_of(runs.begin(), runs.end(), [&](const ProgramRun& kept) {
                        return kept.*firstOfEach == run.*firstOfEach;
                      });
    if (passes(run) && !seen) {
      runs.push_back(run);
    }
  }
  return runs;
}

}  // namespace

const std::vector<ProgramRun>& programRuns() {
  // Built once, on the first call. The designated initializers must follow ProgramRun's member
  // order, and rows leave out what they do not state, as the prompted rows leave out the
  // unsupported lines and done. The order of rows matters to the selections below: the first row
  // of each program is the one without a prompt, and of the two usermod rows the lock run comes
  // first.
  static const std::vector<ProgramRun> table = {
      {.label = "logOn",
       .program = "VTRXgetToken",
       .arguments = {"CORP\\boss", "quietcloak"},
       .version = "vx:getVersion",
       .method = "vx:logon",
       .unsupported = "cli is not supported by the server\n",
       .unsupportedAnswered = "cli is not supported by the server (it answered {why})\n",
       .out = "Your Token: {token}\n"
              "\n"
              "Export token in your environment for other VTRX cli tools:\n"
              "\n"
              "Linux:\n"
              "export VTRX_TOKEN={token}\n"
              "\n"
              "Windows:\n"
              "set VTRX_TOKEN={token}\n",
       .err = ""},
      {.label = "logOnPrompted",
       .program = "VTRXgetToken",
       .arguments = {"-t", "CORP\\boss"},
       .input = "quietcloak\n",
       .prompts = {"Password:\n"},
       .promptsOnError = true,
       .version = "vx:getVersion",
       .method = "vx:logon",
       .out = "{token}",
       .err = "Password:\n",
       .outFailed = "",
       .failedUnsent = "Password:\nerror: {why}\n"},

      {.label = "getUser",
       .program = "VTRXuserList",
       .arguments = {"-u", "demo1"},
       .version = "cli:getVersion",
       .method = "cli:getUser",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = kDemo1Detailed,
       .err = "",
       .failed = "error while getting a user.'{why}'.\n"},
      {.label = "getUsers",
       .program = "VTRXuserList",
       .arguments = {"-U"},
       .version = "cli:getVersion",
       .method = "cli:getUsers",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .failed = "error while getting all users. Error was: '{why}'.\n"},
      {.label = "getGroup",
       .program = "VTRXuserList",
       .arguments = {"-g", "Users"},
       .version = "cli:getVersion",
       .method = "cli:getGroup",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .failed = "error while getting a group.'{why}'.\n"},
      {.label = "getGroups",
       .program = "VTRXuserList",
       .arguments = {"-G"},
       .version = "cli:getVersion",
       .method = "cli:getGroups",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .failed = "error while getting all groups.'{why}'.\n"},

      {.label = "addUser",
       .program = "VTRXaddUser",
       .arguments = {"newuser", "secret"},
       .version = "cli:getVersion",
       .method = "cli:addUser",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "user 'newuser' successfully added!\n",
       .err = "",
       .refused = "add user failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "add user failed! ({why}; the change may have been made: check with VTRXuserList "
                 "-u newuser)\n",
       .failedUnchanged = "add user failed! ({why})\n",
       .done =
           [](const UserDatabase& db) {
             // The user is looked up once and checked for presence before its fields are read, as
             // a failed add leaves no newuser.
             const auto user = db.storedUser("newuser");
             // An added user must carry the password given on the command line and start enabled.
             return user && user->password == "secret" && !user->disabled;
           },
       .sent = {{"user.name", "newuser"}, {"user.password", "secret"}, {"groups", "[\"\"]"}},
       .refusedArguments = {"demo1", "secret"}},
      {.label = "addUserPrompted",
       .program = "VTRXaddUser",
       .arguments = {"newuser"},
       .input = "new secret\nnew secret\n",
       .prompts = {"Password:\n", "Retype Password:\n"},
       .version = "cli:getVersion",
       .method = "cli:addUser",
       .out = "Password:\nRetype Password:\nuser 'newuser' successfully added!\n",
       .err = "",
       .outFailed = "Password:\nRetype Password:\n",
       .failedUnsent = "add user failed! ({why}; nothing was sent)\n"},

      {.label = "passwd",
       .program = "VTRXpasswd",
       .arguments = {"demo2", "n3w pass"},
       .version = "cli:getVersion",
       .method = "cli:setUserPassword",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "set password for user 'demo2' successfully.\n",
       .err = "",
       .refused = "failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "error setting password for user 'demo2'. ({why}; the change may have been "
                 "made: setting the password again is safe)\n",
       .failedUnchanged = "error setting password for user 'demo2'. ({why})\n",
       .done =
           [](const UserDatabase& db) { return db.storedUser("demo2")->password == "n3w pass"; },
       .sent = {{"username", "demo2"}, {"password", "n3w pass"}},
       .refusedArguments = {"nobody", "secret"}},
      {.label = "passwdPrompted",
       .program = "VTRXpasswd",
       .arguments = {"demo2"},
       .input = "new secret\nnew secret\n",
       .prompts = {"Password:\n", "Retype Password:\n"},
       .version = "cli:getVersion",
       .method = "cli:setUserPassword",
       .out = "Password:\nRetype Password:\nset password for user 'demo2' successfully.\n",
       .err = "",
       .outFailed = "Password:\nRetype Password:\n",
       .failedUnsent = "error setting password for user 'demo2'. ({why}; nothing was sent)\n"},

      {.label = "addGroup",
       .program = "VTRXaddGroup",
       .arguments = {"group1"},
       .version = "cli:getVersion",
       .method = "cli:addGroup",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "group 'group1' successfully added!\n",
       .err = "",
       .refused = "add group failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "add group failed! ({why}; the change may have been made: check with "
                 "VTRXuserList -g group1)\n",
       .failedUnchanged = "add group failed! ({why})\n",
       .done = [](const UserDatabase& db) { return db.storedGroup("group1").has_value(); },
       .sent = {{"group.name", "group1"}, {"group.gid", "0"}, {"group.groupUsers", "[]"}},
       .refusedArguments = {"Users"}},

      {.label = "gpasswdAdd",
       .program = "VTRXgpasswd",
       .arguments = {"-a", "guest", "Users"},
       .version = "cli:getVersion",
       .method = "cli:addUserToGroup",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "user 'guest' successfully added to group 'Users'.\n",
       .err = "",
       .refused = "failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "add user to group failed! ({why}; the change may have been made: check with "
                 "VTRXuserList -g Users)\n",
       .failedUnchanged = "add user to group failed! ({why})\n",
       .done =
           [](const UserDatabase& db) {
             // The seeded database has the group Users, whose members are read directly. guest
             // starts in no group, so its presence shows the call took effect.
             return contains(db.storedGroup("Users")->groupUsers, "guest");
           },
       .sent = {{"username", "guest"}, {"groupname", "Users"}},
       .refusedArguments = {"-a", "guest", "Nowhere"}},
      {.label = "gpasswdDelete",
       .program = "VTRXgpasswd",
       .arguments = {"-d", "demo2", "Users"},
       .version = "cli:getVersion",
       .method = "cli:removeUserFromGroup",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "user 'demo2' successfully deleted from group 'Users'.\n",
       .err = "",
       .refused = "failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "delete user to group failed! ({why}; the change may have been made: check with "
                 "VTRXuserList -g Users)\n",
       .failedUnchanged = "delete user to group failed! ({why})\n",
       .done =
           [](const UserDatabase& db) {
             // demo2 starts in Users in the seeded database, so its absence afterwards shows the
             // removal happened.
             return !contains(db.storedGroup("Users")->groupUsers, "demo2");
           },
       .sent = {{"username", "demo2"}, {"groupname", "Users"}},
       .refusedArguments = {"-d", "guest", "Users"}},

      {.label = "usermodLock",
       .program = "VTRXusermod",
       .arguments = {"-L", "demo1"},
       .version = "cli:getVersion",
       .method = "cli:enableUser",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "locked user 'demo1' successfully.\n",
       .err = "",
       .refused = "failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "locking the user 'demo1' failed! ({why}; the change may have been made: check "
                 "with VTRXuserList -u demo1)\n",
       .failedUnchanged = "locking the user 'demo1' failed! ({why})\n",
       .done = [](const UserDatabase& db) { return db.storedUser("demo1")->disabled; },
       .sent = {{"username", "demo1"}, {"enabled", "false"}},
       .refusedArguments = {"-L", "nobody"}},
      {.label = "usermodUnlock",
       .program = "VTRXusermod",
       .arguments = {"-U", "guest"},
       .version = "cli:getVersion",
       .method = "cli:enableUser",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "unlocked user 'guest' successfully.\n",
       .err = "",
       .refused = "failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "unlocking the user 'guest' failed! ({why}; the change may have been made: check "
                 "with VTRXuserList -u guest)\n",
       .failedUnchanged = "unlocking the user 'guest' failed! ({why})\n",
       .done = [](const UserDatabase& db) { return !db.storedUser("guest")->disabled; },
       .sent = {{"username", "guest"}, {"enabled", "true"}},
       .refusedArguments = {"-U", "nobody"}},

      {.label = "delUser",
       .program = "VTRXdelUser",
       .arguments = {"demo2"},
       .version = "cli:getVersion",
       .method = "cli:delUser",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "user 'demo2' successfully deleted!\n",
       .err = "",
       .refused = "delete user failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "delete user failed! ({why}; the change may have been made: check with "
                 "VTRXuserList -u demo2)\n",
       .failedUnchanged = "delete user failed! ({why})\n",
       .done = [](const UserDatabase& db) { return !db.storedUser("demo2").has_value(); },
       .sent = {{"user", "demo2"}},
       .refusedArguments = {"nobody"}},

      {.label = "delGroup",
       .program = "VTRXdelGroup",
       .arguments = {"Admins"},
       .version = "cli:getVersion",
       .method = "cli:delGroup",
       .unsupported = kCliUnsupported,
       .unsupportedAnswered = kCliUnsupportedAnswered,
       .out = "group 'Admins' successfully deleted!\n",
       .err = "",
       .refused = "delete group failed with error '{message}'!\n",
       .outFailed = "",
       .failed = "delete group failed! ({why}; the change may have been made: check with "
                 "VTRXuserList -g Admins)\n",
       .failedUnchanged = "delete group failed! ({why})\n",
       .done = [](const UserDatabase& db) { return !db.storedGroup("Admins").has_value(); },
       .sent = {{"group", "Admins"}},
       .refusedArguments = {"Nowhere"}},
  };
  // Returned by reference, the table lives for the rest of the program, so callers may keep the
  // reference.
  return table;
}

// Rows with input are prompted runs and are skipped, and the first remaining row of each program
// is kept: logOn, getUser, addUser, passwd, addGroup, gpasswdAdd, usermodLock, delUser and
// delGroup, nine in all.
std::vector<ProgramRun> onePerProgram() {
  return runsWhere([](const ProgramRun& run) { return run.input.empty(); }, &ProgramRun::program);
}

// VTRXgetToken is left out, as its calls are vx: ones rather than CLI calls. Keeping the first row
// per method gives twelve: the four VTRXuserList calls and the eight calls of the changing
// programs. usermodUnlock is dropped because usermodLock already makes cli:enableUser.
std::vector<ProgramRun> eachCliCall() {
  return runsWhere(
      [](const ProgramRun& run) { return run.program != "VTRXgetToken" && run.input.empty(); },
      &ProgramRun::method);
}

// A std::function converts to true only when it holds a callable, so this keeps the rows that set
// done. With no firstOfEach both usermod rows stay, giving nine runs over the seven changing
// programs.
std::vector<ProgramRun> eachChange() {
  return runsWhere([](const ProgramRun& run) { return run.done && run.input.empty(); });
}

// Every row with input is a prompted one: logOnPrompted, addUserPrompted and passwdPrompted.
std::vector<ProgramRun> promptedRuns() {
  return runsWhere([](const ProgramRun& run) { return !run.input.empty(); });
}

// line is taken by value and returned changed, so the caller's text is untouched. Every occurrence
// of hole is replaced, as in the logOn row, whose standard output holds {token} three times.
std::string filled(std::string line, const std::string& hole, const std::string& text) {
  // The next search starts after the inserted text, so text that itself contains hole is not
  // filled again: filled("a {why}", "{why}", "{why}!") gives "a {why}!" and stops, as the second
  // search from index 8 finds nothing.
  for (auto at = line.find(hole); at != std::string::npos; at = line.find(hole, at + text.size())) {
    line.replace(at, hole.size(), text);
  }
  return line;
}

}  // namespace e2e
