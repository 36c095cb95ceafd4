/*
 * Serves each CLI call in a fixed order. First, record stores the call's arguments in the shared
 * call context, or throws when an injected misbehaviour replaces the reply. Next, for user and
 * group methods, refuses applies the session check and any injected error. Last, the database does
 * the work, and report copies its outcome into the result. getVersion and ping skip the session
 * check, and logon checks administrator credentials instead and hands out the session that later
 * calls present.
 */
#include "testserver/cli_handler.h"

#include <stdexcept>
#include <variant>

#include "testserver/call_arguments.h"
#include "testserver/misbehaving_answers.h"

namespace testserver {

using kelvora::thrift::common::Unauthorized;
using Kind = Misbehaviour::Kind;

namespace {

// Works for any result type with errorNumber and message fields. Only these two fields come from
// the outcome, while data such as result.user is filled by the database call itself.
template <typename Result>
void report(Result& result, const Outcome& outcome) {
  result.errorNumber = outcome.errorNumber;
  result.message = outcome.message;
}

}  // namespace

void CliHandler::record(Arguments arguments) {
  // The arguments are stored before any check, so even a refused or abandoned call leaves its
  // arguments recorded.
  context_.call.arguments = std::move(arguments);
  // The network layer answers this call itself (or not at all): leave the
  // database untouched.
  if (context_.misbehaviour && replacesReply(*context_.misbehaviour)) {
    // Thrown before the database is reached, so a call whose reply is replaced changes no state.
    throw std::runtime_error("call abandoned by the test server");
  }
}

// The order of checks matters. An Unauthorized misbehaviour or an unknown session throws before an
// injected error number is looked at, so ErrorNumber only shows for a session the accounts know.
template <typename Result>
bool CliHandler::refuses(Result& result, const std::string& authToken) {
  // A session the server does not know (or no longer) is refused as the
  // service refuses it: with the declared Unauthorized.
  if (context_.misbehavesAs(Kind::Unauthorized) || !context_.state.accounts.hasSession(authToken)) {
    throw Unauthorized();
  }
  if (context_.misbehavesAs(Kind::ErrorNumber)) {
    // When the kind is ErrorNumber, the details must hold a ResultError, else std::get throws
    // std::bad_variant_access.
    const auto& error = std::get<Misbehaviour::ResultError>(context_.misbehaviour->details);
    result.errorNumber = error.errorNumber;
    result.message = error.message;
    return true;
  }
  return false;
}

void CliHandler::getVersion(kelvora::thrift::cli::VersionInfo& result) {
  // The call takes no arguments, but it is still recorded, so misbehaviours that replace the reply
  // apply here too.
  record({});
  if (context_.misbehavesAs(Kind::Unauthorized))
    throw Unauthorized();
  // Version 2 only under VersionNotOne, else 1.
  result.__set_version(context_.misbehavesAs(Kind::VersionNotOne) ? 2 : 1);
  result.__set_isLinuxUserManagmentSupported(!context_.misbehavesAs(Kind::CapabilityFalse));
}

void CliHandler::logon(std::string& session, const kelvora::thrift::common::LoginAuthInfo& authinfo,
                       bool AdminAccess) {
  Arguments arguments;
  addLogonArguments(arguments, "authinfo", authinfo);
  // AdminAccess is recorded as text and takes no part in the credential check below.
  arguments.emplace_back("AdminAccess", boolText(AdminAccess));
  record(std::move(arguments));
  if (context_.misbehavesAs(Kind::Unauthorized) ||
      !context_.state.accounts.isAdministrator(authinfo.domain, authinfo.userName,
                                               authinfo.password)) {
    throw Unauthorized();
  }
  // The new session is what hasSession in refuses later accepts as authToken.
  session = context_.state.accounts.createSession();
}

void CliHandler::addUser(kelvora::thrift::cli::AddUserResult& result, const std::string& authToken,
                         const VXUser& user, const std::vector<std::string>& groups) {
  Arguments arguments{{"authToken", authToken}};
  addUserArguments(arguments, "user", user);
  // The groups are recorded as one quoted list under a single name.
  arguments.emplace_back("groups", quotedList(groups));
  record(std::move(arguments));
  if (refuses(result, authToken))
    return;
  // The database also fills result.addedGroups through the out parameter.
  report(result, context_.state.database.addUser(user, groups, result.addedGroups));
}

void CliHandler::delUser(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                         const std::string& user) {
  record({{"authToken", authToken}, {"user", user}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.delUser(user));
}

void CliHandler::addGroup(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                          const VXGroup& group) {
  Arguments arguments{{"authToken", authToken}};
  addGroupArguments(arguments, "group", group);
  record(std::move(arguments));
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.addGroup(group));
}

void CliHandler::delGroup(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                          const std::string& group) {
  record({{"authToken", authToken}, {"group", group}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.delGroup(group));
}

void CliHandler::addUserToGroup(kelvora::thrift::cli::CLIResult& result,
                                const std::string& authToken, const std::string& username,
                                const std::string& groupname) {
  record({{"authToken", authToken}, {"username", username}, {"groupname", groupname}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.addUserToGroup(username, groupname));
}

void CliHandler::removeUserFromGroup(kelvora::thrift::cli::CLIResult& result,
                                     const std::string& authToken, const std::string& username,
                                     const std::string& groupname) {
  record({{"authToken", authToken}, {"username", username}, {"groupname", groupname}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.removeUserFromGroup(username, groupname));
}

void CliHandler::enableUser(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                            const std::string& username, bool enabled) {
  record({{"authToken", authToken}, {"username", username}, {"enabled", boolText(enabled)}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.enableUser(username, enabled));
}

void CliHandler::setUserPassword(kelvora::thrift::cli::CLIResult& result,
                                 const std::string& authToken, const std::string& username,
                                 const std::string& password) {
  // The password is recorded as given, so it appears in the call's arguments.
  record({{"authToken", authToken}, {"username", username}, {"password", password}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.setUserPassword(username, password));
}

void CliHandler::getUser(kelvora::thrift::cli::UserResult& result, const std::string& authToken,
                         const std::string& username) {
  record({{"authToken", authToken}, {"username", username}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.getUser(username, result.user));
}

void CliHandler::getUsers(kelvora::thrift::cli::UsersResult& result, const std::string& authToken) {
  record({{"authToken", authToken}});
  if (refuses(result, authToken))
    return;
  // No outcome here, so the result's error number and message stay as the result type leaves them.
  result.users = context_.state.database.getUsers();
}

void CliHandler::getGroup(kelvora::thrift::cli::GroupResult& result, const std::string& authToken,
                          const std::string& groupname) {
  record({{"authToken", authToken}, {"groupname", groupname}});
  if (refuses(result, authToken))
    return;
  report(result, context_.state.database.getGroup(groupname, result.group));
}

void CliHandler::getGroups(kelvora::thrift::cli::GroupsResult& result,
                           const std::string& authToken) {
  record({{"authToken", authToken}});
  if (refuses(result, authToken))
    return;
  result.groups = context_.state.database.getGroups();
}

int32_t CliHandler::ping(int32_t pong) {
  // Apart from record's misbehaviour check, the value is echoed back without any session check.
  record({{"pong", std::to_string(pong)}});
  return pong;
}

}  // namespace testserver
