/*
 * Builds the failure lines the CLI programs write and holds the table of twelve wrappers, each
 * pairing a label with the program and arguments that exercise one call, its message name, its
 * failure line and what to check afterwards. Field order in each table entry is label, program,
 * arguments, method, failed, listing, checkWith.
 */
#include "e2e/wrappers.h"

namespace e2e {

std::string Wrapper::failedWith(const std::string& cause, const std::string& outcome) const {
  // A listing's failed text ends at an open quote, so the cause fills it and "'.\n" closes it:
  // "Error was: '" plus "refused" gives "Error was: 'refused'.\n".
  if (listing) {
    return failed + cause + "'.\n";
  }
  // A command gets the cause in brackets, with the outcome after a semicolon only when given: "add
  // user failed! (refused; the change may have been made)\n".
  return failed + " (" + cause + (outcome.empty() ? "" : "; " + outcome) + ")\n";
}

// With an empty checkWith, as for setUserPassword, no command is named.
std::string Wrapper::mayHaveBeenMade() const {
  return checkWith.empty() ? "the change may have been made"
                           : "the change may have been made: check with " + checkWith;
}

const std::vector<Wrapper>& wrappers() {
  // A function-local static, built once on first call, so every caller shares the same table and
  // the returned reference stays valid.
  static const std::vector<Wrapper> table = {
      {"addUser",
       "VTRXaddUser",
       {"newuser", "secret"},
       "cli:addUser",
       "add user failed!",
       false,
       "VTRXuserList -u newuser"},
      {"delUser",
       "VTRXdelUser",
       {"demo2"},
       "cli:delUser",
       "delete user failed!",
       false,
       "VTRXuserList -u demo2"},
      {"addGroup",
       "VTRXaddGroup",
       {"group1"},
       "cli:addGroup",
       "add group failed!",
       false,
       "VTRXuserList -g group1"},
      {"delGroup",
       "VTRXdelGroup",
       {"Admins"},
       "cli:delGroup",
       "delete group failed!",
       false,
       "VTRXuserList -g Admins"},
      {"addUserToGroup",
       "VTRXgpasswd",
       {"-a", "guest", "Users"},
       "cli:addUserToGroup",
       "add user to group failed!",
       false,
       "VTRXuserList -g Users"},
      {"removeUserFromGroup",
       "VTRXgpasswd",
       {"-d", "demo2", "Users"},
       "cli:removeUserFromGroup",
       "delete user to group failed!",
       false,
       "VTRXuserList -g Users"},
      {"enableUser",
       "VTRXusermod",
       {"-L", "demo1"},
       "cli:enableUser",
       "locking the user 'demo1' failed!",
       false,
       "VTRXuserList -u demo1"},
      {"setUserPassword",
       "VTRXpasswd",
       {"demo2", "n3w pass"},
       "cli:setUserPassword",
       "error setting password for user 'demo2'.",
       false,
       ""},
      {"getUser",
       "VTRXuserList",
       {"-u", "demo1"},
       "cli:getUser",
       "error while getting a user.'",
       true,
       ""},
      {"getUsers",
       "VTRXuserList",
       {"-U"},
       "cli:getUsers",
       "error while getting all users. Error was: '",
       true,
       ""},
      {"getGroup",
       "VTRXuserList",
       {"-g", "Users"},
       "cli:getGroup",
       "error while getting a group.'",
       true,
       ""},
      {"getGroups",
       "VTRXuserList",
       {"-G"},
       "cli:getGroups",
       "error while getting all groups.'",
       true,
       ""},
  };
  return table;
}

}  // namespace e2e
