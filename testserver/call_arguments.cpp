/*
 * Turns call arguments into the name/value texts that the call log keeps. Each struct adds its
 * Thrift debug text under the bare name, then one entry per field under name.field. A test can
 * therefore assert either the whole struct or a single field.
 */
#include "testserver/call_arguments.h"

#include <thrift/TToString.h>

#include "testserver/call_log.h"

namespace testserver {

std::string boolText(bool value) {
  return value ? "true" : "false";
}

void addUserArguments(Arguments& arguments, const std::string& name,
                      const kelvora::thrift::common::VXUser& user) {
  // std::to_string prints uid in decimal. String fields are kept unchanged, an empty one included.
  arguments.emplace_back(name, apache::thrift::to_string(user));
  arguments.emplace_back(name + ".uid", std::to_string(user.uid));
  arguments.emplace_back(name + ".disabled", boolText(user.disabled));
  arguments.emplace_back(name + ".name", user.name);
  arguments.emplace_back(name + ".description", user.description);
  arguments.emplace_back(name + ".passwordSet", boolText(user.passwordSet));
  arguments.emplace_back(name + ".password", user.password);
  // An unset groups list records "<unset>", which differs from an empty list, written by
  // quotedList as [].
  arguments.emplace_back(name + ".groups",
                         user.__isset.groups ? quotedList(user.groups) : "<unset>");
}

void addGroupArguments(Arguments& arguments, const std::string& name,
                       const kelvora::thrift::common::VXGroup& group) {
  arguments.emplace_back(name, apache::thrift::to_string(group));
  arguments.emplace_back(name + ".gid", std::to_string(group.gid));
  arguments.emplace_back(name + ".name", group.name);
  arguments.emplace_back(name + ".description", group.description);
  // groupUsers is always recorded as a list, with no unset case.
  arguments.emplace_back(name + ".groupUsers", quotedList(group.groupUsers));
}

void addLogonArguments(Arguments& arguments, const std::string& name,
                       const kelvora::thrift::common::LoginAuthInfo& authinfo) {
  arguments.emplace_back(name, apache::thrift::to_string(authinfo));
  arguments.emplace_back(name + ".useOtherAuthInfo", boolText(authinfo.useOtherAuthInfo));
  arguments.emplace_back(name + ".userName", authinfo.userName);
  arguments.emplace_back(name + ".domain", authinfo.domain);
  arguments.emplace_back(name + ".password", authinfo.password);
  // generateSSOToken is optional. It records "<unset>" when the client left it out, else "true" or
  // "false".
  arguments.emplace_back(name + ".generateSSOToken", authinfo.__isset.generateSSOToken
                                                         ? boolText(authinfo.generateSSOToken)
                                                         : "<unset>");
}

}  // namespace testserver
