/*
 * Wraps the VantorixCLIService client calls so that each CLI operation gives back a bool together
 * with errorNumber and message. The constructor gives the base class cliServiceAddress, which
 * builds the endpoint from server and port, and it keeps the session string that every call sends
 * as authToken. Each operation goes through invoke: called runs the request, a reply without an
 * errorNumber becomes NoOutcome, and a store lambda copies the reply's extra data out. The
 * listings send their request and read the reply themselves, through recvGetUsers and
 * recvGetGroups, into a ListReply.
 */
#include "cli/cli_service_connection.h"

#include "cli/list_reply_reader.h"
#include "common/vxusermanagement/VXGroupConverter.h"
#include "common/vxusermanagement/VXUserConverter.h"

using kelvora::user::VXGroupConverter;
using kelvora::user::VXUserConverter;
namespace cli = kelvora::thrift::cli;

namespace {

// The Host text: the server name alone for port 443, "server:port" otherwise.
std::string hostText(const std::string& server, uint16_t port) {
  // 443 is the default HTTPS port, so it is left out of Host. For example, ("srv", 8443) gives
  // "srv:8443", and ("srv", 443) gives "srv".
  if (port == 443) {
    return server;
  }
  return server + ":" + std::to_string(port);
}

HttpsServiceAddress cliServiceAddress(const std::string& server, uint16_t port) {
  // The path and the multiplexed service name are fixed; only server and port vary.
  return {server, port, hostText(server, port), "/thrift/cli/v1/binary", "cli"};
}

}  // namespace

CLIServiceConnection::CLIServiceConnection(std::string&& authToken)
    : ServiceClientConnection(cliServiceAddress), authToken(std::move(authToken)) {}

bool CLIServiceConnection::supportsLinuxUserManagement() {
  cli::VersionInfo version;
  // A getVersion call that fails counts as no support.
  if (!called([&](cli::VantorixCLIServiceClient& cli) { cli.getVersion(version); })) {
    return false;
  }
  // Only version 1 is accepted; any other number, higher ones included, counts as unsupported.
  if (version.version != 1) {
    return false;
  }
  // An unset flag means no support, whatever default value the field holds.
  if (!version.__isset.isLinuxUserManagmentSupported) {
    return false;
  }
  return version.isLinuxUserManagmentSupported;
}

namespace {

// Whether a reply's result carried its errorNumber.
template <typename Result>
bool hasErrorNumber(const Result& result) {
  // Generated Thrift results mark the fields they received in __isset.
  return result.__isset.errorNumber;
}
template <typename Item>
bool hasErrorNumber(const ListReply<Item>& result) {
  // ListReply carries a plain hasErrorNumber member in place of __isset.
  return result.hasErrorNumber;
}

}  // namespace

template <typename Result, typename Call, typename Store>
bool CLIServiceConnection::invoke(int32_t& errorNumber, std::string& message, Call call,
                                  Store store) {
  // A fresh Result for each call, so nothing from an earlier reply is carried over.
  Result result;
  if (!called([&](cli::VantorixCLIServiceClient&) { call(result); })) {
    return false;
  }
  // Without its error number a reply tells nothing of the outcome.
  if (!hasErrorNumber(result)) {
    noteFailure(CallFailure::NoOutcome{});
    return false;
  }
  errorNumber = result.errorNumber;
  message = result.message;
  // store runs whatever errorNumber holds. For example, a reply with a nonzero errorNumber still
  // has its addedGroups copied out.
  store(result);
  return true;
}

namespace {
// For the wrappers whose reply carries nothing beyond errorNumber and message.
const auto nothingMore = [](const auto&) {};
}  // namespace

bool CLIServiceConnection::addUser(int32_t& errorNumber, std::string& message,
                                   const std::shared_ptr<kelvora::user::VXUser>& user,
                                   const std::vector<std::string>& groups,
                                   std::vector<std::string>& addedGroups) {
  return invoke<cli::AddUserResult>(
      errorNumber, message,
      [&](cli::AddUserResult& result) {
        // The user is converted with its password included.
        client->addUser(result, authToken, VXUserConverter::toThriftWithPassword(user), groups);
      },
      [&](const cli::AddUserResult& result) { addedGroups = result.addedGroups; });
}

bool CLIServiceConnection::delUser(int32_t& errorNumber, std::string& message,
                                   const std::string& userName) {
  return invoke<cli::CLIResult>(
      errorNumber, message,
      [&](cli::CLIResult& result) { client->delUser(result, authToken, userName); }, nothingMore);
}

bool CLIServiceConnection::addGroup(int32_t& errorNumber, std::string& message,
                                    const std::shared_ptr<kelvora::user::VXGroup>& group) {
  return invoke<cli::CLIResult>(
      errorNumber, message,
      [&](cli::CLIResult& result) {
        client->addGroup(result, authToken, VXGroupConverter::toThrift(group));
      },
      nothingMore);
}

bool CLIServiceConnection::delGroup(int32_t& errorNumber, std::string& message,
                                    const std::string& groupName) {
  return invoke<cli::CLIResult>(
      errorNumber, message,
      [&](cli::CLIResult& result) { client->delGroup(result, authToken, groupName); }, nothingMore);
}

bool CLIServiceConnection::addUserToGroup(int32_t& errorNumber, std::string& message,
                                          const std::string& userName,
                                          const std::string& groupName) {
  return invoke<cli::CLIResult>(
      errorNumber, message,
      [&](cli::CLIResult& result) {
        client->addUserToGroup(result, authToken, userName, groupName);
      },
      nothingMore);
}

bool CLIServiceConnection::removeUserFromGroup(int32_t& errorNumber, std::string& message,
                                               const std::string& userName,
                                               const std::string& groupName) {
  return invoke<cli::CLIResult>(
      errorNumber, message,
      [&](cli::CLIResult& result) {
        client->removeUserFromGroup(result, authToken, userName, groupName);
      },
      nothingMore);
}

bool CLIServiceConnection::enableUser(int32_t& errorNumber, std::string& message,
                                      const std::string& userName, bool enabled) {
  // enabled is sent unchanged; VTRXusermod sends false to lock an account.
  return invoke<cli::CLIResult>(
      errorNumber, message,
      [&](cli::CLIResult& result) { client->enableUser(result, authToken, userName, enabled); },
      nothingMore);
}

bool CLIServiceConnection::setUserPassword(int32_t& errorNumber, std::string& message,
                                           const std::string& userName,
                                           const std::string& password) {
  return invoke<cli::CLIResult>(
      errorNumber, message,
      [&](cli::CLIResult& result) {
        client->setUserPassword(result, authToken, userName, password);
      },
      nothingMore);
}

bool CLIServiceConnection::getUser(int32_t& errorNumber, std::string& message,
                                   std::shared_ptr<kelvora::user::VXUser>& user,
                                   const std::string& userName) {
  return invoke<cli::UserResult>(
      errorNumber, message,
      [&](cli::UserResult& result) { client->getUser(result, authToken, userName); },
      [&](const cli::UserResult& result) { user = VXUserConverter::fromThrift(result.user); });
}

bool CLIServiceConnection::getUsers(int32_t& errorNumber, std::string& message,
                                    kelvora::user::VXUserPtrList& users) {
  return invoke<UsersReply>(
      errorNumber, message,
      [&](UsersReply& result) {
        // The generated send is paired with this file's own reader on the client's input protocol,
        // so both must run on the same client and in this order.
        client->send_getUsers(authToken);
        recvGetUsers(*client->getInputProtocol(), result);
      },
      [&](UsersReply& result) { users = std::move(result.items); });
}

bool CLIServiceConnection::getGroup(int32_t& errorNumber, std::string& message,
                                    std::shared_ptr<kelvora::user::VXGroup>& group,
                                    const std::string& groupName) {
  return invoke<cli::GroupResult>(
      errorNumber, message,
      [&](cli::GroupResult& result) { client->getGroup(result, authToken, groupName); },
      [&](const cli::GroupResult& result) { group = VXGroupConverter::fromThrift(result.group); });
}

bool CLIServiceConnection::getGroups(int32_t& errorNumber, std::string& message,
                                     kelvora::user::VXGroupPtrList& groups) {
  return invoke<GroupsReply>(
      errorNumber, message,
      [&](GroupsReply& result) {
        // Same pairing as getUsers: send first, then read the reply from the same client's input
        // protocol.
        client->send_getGroups(authToken);
        recvGetGroups(*client->getInputProtocol(), result);
      },
      [&](GroupsReply& result) { groups = std::move(result.items); });
}
