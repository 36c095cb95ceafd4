// The test server's CLI service: every user and group method works on the
// in-memory database after the session check (a session it does not accept
// is refused with Unauthorized, as the service refuses it); getVersion
// reports version 1 with user management supported, unless the call is told
// to misbehave.
#pragma once

#include "VantorixCLIService.h"
#include "testserver/server_state.h"

namespace testserver {

class CliHandler : public kelvora::thrift::cli::VantorixCLIServiceIf {
 public:
  explicit CliHandler(CallContext& context) : context_(context) {}

  void getVersion(kelvora::thrift::cli::VersionInfo& result) override;
  void logon(std::string& session, const kelvora::thrift::common::LoginAuthInfo& authinfo,
             bool AdminAccess) override;
  void addUser(kelvora::thrift::cli::AddUserResult& result, const std::string& authToken,
               const VXUser& user, const std::vector<std::string>& groups) override;
  void delUser(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
               const std::string& user) override;
  void addGroup(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                const VXGroup& group) override;
  void delGroup(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                const std::string& group) override;
  void addUserToGroup(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                      const std::string& username, const std::string& groupname) override;
  void removeUserFromGroup(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                           const std::string& username, const std::string& groupname) override;
  void enableUser(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                  const std::string& username, bool enabled) override;
  void setUserPassword(kelvora::thrift::cli::CLIResult& result, const std::string& authToken,
                       const std::string& username, const std::string& password) override;
  void getUser(kelvora::thrift::cli::UserResult& result, const std::string& authToken,
               const std::string& username) override;
  void getUsers(kelvora::thrift::cli::UsersResult& result, const std::string& authToken) override;
  void getGroup(kelvora::thrift::cli::GroupResult& result, const std::string& authToken,
                const std::string& groupname) override;
  void getGroups(kelvora::thrift::cli::GroupsResult& result, const std::string& authToken) override;
  int32_t ping(int32_t pong) override;

 private:
  // Records the call's arguments; throws when the call gets no reply of ours.
  void record(std::vector<std::pair<std::string, std::string>> arguments);
  // The session check and the injected error of a user or group method.
  // Throws Unauthorized for a session it does not accept (or when told to);
  // returns true when an error number was injected.
  template <typename Result>
  bool refuses(Result& result, const std::string& authToken);

  CallContext& context_;
};

}  // namespace testserver
