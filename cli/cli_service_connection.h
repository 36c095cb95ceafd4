// The one object through which a CLI program talks to the CLI service
// VantorixCLIService of a server: HTTP POST over TLS to
// "/thrift/cli/v1/binary", binary protocol multiplexed as "cli".
//
// Built from the session string, connected, asked once whether the server
// supports user management from the command line, then used for one call.
// Every wrapper returns true when a reply arrived (whatever its errorNumber,
// which it hands back with the message) and false when no call could be made,
// the call failed for any reason, or the reply carried no errorNumber (an
// outcome unknown is no success), with the reason in lastFailure() (the
// server refusing the session is Unauthorized); nothing throws to the
// caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VantorixCLIService.h"
#include "cli/cli_ssl_socket.h"
#include "common/thrift_http/service_connection.h"
#include "common/vxusermanagement/VXGroup.h"
#include "common/vxusermanagement/VXUser.h"

// connect and connectOver come from ServiceClientConnection; the Host
// header is the server name, with ":" and the port unless it is 443.
class CLIServiceConnection
    : public ServiceClientConnection<apache::thrift::transport::VTRXCLISSLSocketFactory,
                                     kelvora::thrift::cli::VantorixCLIServiceClient> {
 public:
  explicit CLIServiceConnection(std::string&& authToken);

  // True only when the server reports version 1 and sets its capability.
  bool supportsLinuxUserManagement();

  bool addUser(int32_t& errorNumber, std::string& message,
               const std::shared_ptr<kelvora::user::VXUser>& user,
               const std::vector<std::string>& groups, std::vector<std::string>& addedGroups);
  bool delUser(int32_t& errorNumber, std::string& message, const std::string& userName);
  bool addGroup(int32_t& errorNumber, std::string& message,
                const std::shared_ptr<kelvora::user::VXGroup>& group);
  bool delGroup(int32_t& errorNumber, std::string& message, const std::string& groupName);
  bool addUserToGroup(int32_t& errorNumber, std::string& message, const std::string& userName,
                      const std::string& groupName);
  bool removeUserFromGroup(int32_t& errorNumber, std::string& message, const std::string& userName,
                           const std::string& groupName);
  bool enableUser(int32_t& errorNumber, std::string& message, const std::string& userName,
                  bool enabled);
  bool setUserPassword(int32_t& errorNumber, std::string& message, const std::string& userName,
                       const std::string& password);
  bool getUser(int32_t& errorNumber, std::string& message,
               std::shared_ptr<kelvora::user::VXUser>& user, const std::string& userName);
  bool getUsers(int32_t& errorNumber, std::string& message, kelvora::user::VXUserPtrList& users);
  bool getGroup(int32_t& errorNumber, std::string& message,
                std::shared_ptr<kelvora::user::VXGroup>& group, const std::string& groupName);
  bool getGroups(int32_t& errorNumber, std::string& message, kelvora::user::VXGroupPtrList& groups);

 private:
  // Runs call(result) on a fresh Result (a generated result, or a ListReply
  // for the listings, which convert the records as they are read); on a
  // reply with an errorNumber copies it and the message out and hands the
  // reply to store for the extra output. Outputs stay as they were on
  // failure.
  template <typename Result, typename Call, typename Store>
  bool invoke(int32_t& errorNumber, std::string& message, Call call, Store store);

  std::string authToken;
};
