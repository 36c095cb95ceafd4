/*
 * Maps names a user types to Thrift message names. A name from kAdminCalls is returned unchanged.
 * Otherwise one optional "cli:" prefix is stripped, and the rest must exactly match a kCliMethods
 * entry, case-sensitively, before getting the prefix back.
 */
#include "testserver/call_names.h"

#include <algorithm>
#include <iterator>

namespace testserver {
namespace {

// The methods of the CLI service, in the order of its interface.
const char* const kCliMethods[] = {"getVersion",
                                   "logon",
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
                                   "getGroups",
                                   "ping"};

// The calls of the admin service that the test server answers itself.
const char* const kAdminCalls[] = {"vx:getVersion", "vx:logon"};

bool cliMethod(const std::string& method) {
  return std::find(std::begin(kCliMethods), std::end(kCliMethods), method) != std::end(kCliMethods);
}

}  // namespace

std::optional<std::string> messageNameOfCall(const std::string& call) {
  // Admin calls match only in full, with "vx:". So "vx:delUser" falls through and then fails the
  // CLI lookup.
  if (std::find(std::begin(kAdminCalls), std::end(kAdminCalls), call) != std::end(kAdminCalls)) {
    return call;
  }
  const std::string cliPrefix = "cli:";
  // Only one "cli:" is stripped. "cli:vx:logon" leaves "vx:logon", which is no CLI method, and
  // "cli:" leaves "", which is none either.
  const std::string method =
      call.compare(0, cliPrefix.size(), cliPrefix) == 0 ? call.substr(cliPrefix.size()) : call;
  if (cliMethod(method)) {
    return cliPrefix + method;
  }
  return std::nullopt;
}

std::string callNames() {
  std::string names;
  for (const char* name : kCliMethods) {
    // Only the first CLI name goes without a separator. Admin names follow a non-empty CLI list,
    // so each of them always gets ", ".
    names += names.empty() ? "" : ", ";
    names += name;
  }
  for (const char* name : kAdminCalls) {
    names += ", ";
    names += name;
  }
  return names;
}

}  // namespace testserver
