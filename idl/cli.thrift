// The CLI service: user and group management for the command-line programs.
//
// Served multiplexed under the service name "cli". Type, field and method
// names go on the wire and into debug texts exactly as written here,
// including isLinuxUserManagmentSupported; renaming any of them changes the
// protocol.

include "common.thrift"

namespace cpp kelvora.thrift.cli

// What the server reports about its CLI interface. The programs go on only
// when version is 1 and isLinuxUserManagmentSupported is present and true.
struct VersionInfo {
  1: i8 version
  2: bool isLinuxUserManagmentSupported
}

// Every result begins with errorNumber (0 for success) and the server's
// message on the outcome.
struct AddUserResult {
  1: i32 errorNumber
  2: string message
  // The groups the new user was added to.
  3: list<string> addedGroups
}

struct CLIResult {
  1: i32 errorNumber
  2: string message
}

struct UserResult {
  1: i32 errorNumber
  2: string message
  3: common.VXUser user
}

struct UsersResult {
  1: i32 errorNumber
  2: string message
  3: list<common.VXUser> users
}

struct GroupResult {
  1: i32 errorNumber
  2: string message
  3: common.VXGroup group
}

struct GroupsResult {
  1: i32 errorNumber
  2: string message
  3: list<common.VXGroup> groups
}

// authToken is the session string that a logon returned.
service VantorixCLIService {
  VersionInfo getVersion()
  string logon(1: common.LoginAuthInfo authinfo, 2: bool AdminAccess)
      throws (1: common.Unauthorized ua)
  AddUserResult addUser(1: string authToken, 2: common.VXUser user, 3: list<string> groups)
      throws (1: common.Unauthorized ua)
  CLIResult delUser(1: string authToken, 2: string user)
      throws (1: common.Unauthorized ua)
  CLIResult addGroup(1: string authToken, 2: common.VXGroup group)
      throws (1: common.Unauthorized ua)
  CLIResult delGroup(1: string authToken, 2: string group)
      throws (1: common.Unauthorized ua)
  CLIResult addUserToGroup(1: string authToken, 2: string username, 3: string groupname)
      throws (1: common.Unauthorized ua)
  CLIResult removeUserFromGroup(1: string authToken, 2: string username, 3: string groupname)
      throws (1: common.Unauthorized ua)
  CLIResult enableUser(1: string authToken, 2: string username, 3: bool enabled)
      throws (1: common.Unauthorized ua)
  CLIResult setUserPassword(1: string authToken, 2: string username, 3: string password)
      throws (1: common.Unauthorized ua)
  UserResult getUser(1: string authToken, 2: string username)
      throws (1: common.Unauthorized ua)
  UsersResult getUsers(1: string authToken)
      throws (1: common.Unauthorized ua)
  GroupResult getGroup(1: string authToken, 2: string groupname)
      throws (1: common.Unauthorized ua)
  GroupsResult getGroups(1: string authToken)
      throws (1: common.Unauthorized ua)
  i32 ping(1: i32 pong)
}
