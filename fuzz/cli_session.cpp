/*
 * Connects a CLIServiceConnection over a transport that plays a server's bytes, makes one numbered
 * call with fixed arguments and turns everything the caller gets back into one string, so two runs
 * can be compared as text. runCliSession connects and, when asked, checks getVersion first.
 * makeCall maps the call number to a wrapper, and outcome joins the returned flag, error number,
 * message and outputs. For a failed call, outcome also appends failureCause of the connection's
 * last failure. The text overloads render strings, users, groups and vectors of them.
 */
#include "fuzz/cli_session.h"

#include <thrift/TToString.h>

#include "cli/cli_service_connection.h"
#include "common/process/failure_words.h"
#include "common/vxusermanagement/VXGroupConverter.h"
#include "common/vxusermanagement/VXUserConverter.h"

using kelvora::user::VXGroup;
using kelvora::user::VXGroupConverter;
using kelvora::user::VXUser;
using kelvora::user::VXUserConverter;

namespace {

// Indexed by call number: each name must stay at the index of its case in makeCall, and the array
// holds exactly kCliCallCount entries.
const char* const kCallNames[kCliCallCount] = {"getVersion",
                                               "addUser",
                                               "delUser",
                                               "addGroup",
                                               "delGroup",
                                               "addUserToGroup",
                                               "removeUserFromGroup",
                                               "enableUser",
                                               "setUserPassword",
                                               "getUser",
                                               "getUsers",
                                               "getGroup",
                                               "getGroups"};

std::string text(const std::string& s) {
  return "'" + s + "'";
}
// A null pointer prints "null", so an output left unset differs from a record whose fields are all
// empty.
std::string text(const std::shared_ptr<VXUser>& user) {
  return user ? apache::thrift::to_string(VXUserConverter::toThrift(user)) : "null";
}
std::string text(const std::shared_ptr<VXGroup>& group) {
  return group ? apache::thrift::to_string(VXGroupConverter::toThrift(group)) : "null";
}
// Each item is followed by a comma, the last one included; an empty vector gives "[]", and
// {"a","b"} gives "['a','b',]".
template <typename Item>
std::string text(const std::vector<Item>& items) {
  std::string out = "[";
  for (const auto& item : items) {
    out += text(item) + ",";
  }
  return out + "]";
}

std::string makeCall(CLIServiceConnection& connection, int call, bool withFailureCause) {
  // These starting values appear in the text when a wrapper leaves its outputs untouched.
  int32_t errorNumber = -1;
  std::string message = "unset";
  // The wrapper's answer and outputs.
  const auto outcome = [&](bool ok, int32_t number, const std::string& said,
                           const std::string& extra = "") {
    // The cause is read only for a failed call, right after it returns, so it describes that
    // call's failure.
    const std::string cause =
        ok || !withFailureCause ? "" : "(" + failureCause(connection.lastFailure()) + ")";
    return (ok ? "ok " : "failed ") + std::to_string(number) + " " + text(said) + " " + extra +
           cause;
  };
  switch (call) {
    case 0:
      // getVersion reports no error number or message, only whether user management is supported.
      return connection.supportsLinuxUserManagement() ? "supported" : "not supported";
    case 1: {
      auto user = std::make_shared<VXUser>(0, false, "newuser", "New user", "secret", 0);
      // The preset "unset" entry shows whether addUser replaced the list or left it as given.
      std::vector<std::string> added{"unset"};
      const bool ok = connection.addUser(errorNumber, message, user, {"Users", "Admins"}, added);
      return outcome(ok, errorNumber, message, text(added));
    }
    case 2:
      return outcome(connection.delUser(errorNumber, message, "demo2"), errorNumber, message);
    case 3: {
      auto group = std::make_shared<VXGroup>();
      group->setName("newgroup");
      return outcome(connection.addGroup(errorNumber, message, group), errorNumber, message);
    }
    case 4:
      return outcome(connection.delGroup(errorNumber, message, "Users"), errorNumber, message);
    case 5:
      return outcome(connection.addUserToGroup(errorNumber, message, "demo2", "Users"), errorNumber,
                     message);
    case 6:
      return outcome(connection.removeUserFromGroup(errorNumber, message, "demo2", "Users"),
                     errorNumber, message);
    case 7:
      return outcome(connection.enableUser(errorNumber, message, "demo2", true), errorNumber,
                     message);
    case 8:
      return outcome(connection.setUserPassword(errorNumber, message, "demo2", "secret"),
                     errorNumber, message);
    case 9: {
      std::shared_ptr<VXUser> user;
      const bool ok = connection.getUser(errorNumber, message, user, "demo2");
      return outcome(ok, errorNumber, message, text(user));
    }
    case 10: {
      kelvora::user::VXUserPtrList users;
      const bool ok = connection.getUsers(errorNumber, message, users);
      return outcome(ok, errorNumber, message, text(users));
    }
    case 11: {
      std::shared_ptr<VXGroup> group;
      const bool ok = connection.getGroup(errorNumber, message, group, "Users");
      return outcome(ok, errorNumber, message, text(group));
    }
    // Takes call 12 (getGroups); runCliSession passes call modulo kCliCallCount, so only 0 to 12
    // arrive here.
    default: {
      kelvora::user::VXGroupPtrList groups;
      const bool ok = connection.getGroups(errorNumber, message, groups);
      return outcome(ok, errorNumber, message, text(groups));
    }
  }
}

}  // namespace

const char* cliCallName(int call) {
  // The modulo folds larger numbers onto the table: 14 gives "addUser".
  return kCallNames[call % kCliCallCount];
}

std::string runCliSession(std::shared_ptr<apache::thrift::transport::TTransport> bytes, int call,
                          bool versionFirst, bool withFailureCause) {
  CLIServiceConnection connection("fuzz-session");
  if (!connection.connectOver(std::move(bytes), "server.example", 8443)) {
    return "no connection";
  }
  // As in the programs, an unsupported server gets no further call.
  if (versionFirst && !connection.supportsLinuxUserManagement()) {
    return "not supported";
  }
  // With versionFirst and call 10, the result starts "supported; getUsers: ", followed by the
  // outcome text.
  return std::string(versionFirst ? "supported; " : "") + cliCallName(call) + ": " +
         makeCall(connection, call % kCliCallCount, withFailureCause);
}
