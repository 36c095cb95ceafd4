// The test server's in-memory user database: users and groups as the CLI
// service carries them, with the server's error numbers for missing and
// duplicate entries. Safe to use from the server thread and a test at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common_types.h"

namespace testserver {

using kelvora::thrift::common::VXGroup;
using kelvora::thrift::common::VXUser;

// Error numbers the server answers with; 0 is success.
enum DatabaseError : int32_t {
  kNoError = 0,
  kUserNotFound = 1,
  kGroupNotFound = 2,
  kUserExists = 3,
  kGroupExists = 4,
  kEmptyName = 5,
  kAlreadyMember = 6,
  kNotMember = 7,
};

// The outcome of one operation: an error number and the server's message
// (empty on success).
struct Outcome {
  int32_t errorNumber = kNoError;
  std::string message;
  bool ok() const { return errorNumber == kNoError; }
};

class UserDatabase {
 public:
  // Creates a user. Names in `groups` that are empty or name no group are
  // skipped; the groups the user joined are returned in `addedGroups`.
  // A user without uid gets the next free one (from 1001).
  Outcome addUser(const VXUser& user, const std::vector<std::string>& groups,
                  std::vector<std::string>& addedGroups);
  Outcome delUser(const std::string& name);
  // Creates a group. Listed members that are existing users join it.
  // A group without gid gets the next free one (from 2001).
  Outcome addGroup(const VXGroup& group);
  Outcome delGroup(const std::string& name);
  Outcome addUserToGroup(const std::string& user, const std::string& group);
  Outcome removeUserFromGroup(const std::string& user, const std::string& group);
  Outcome enableUser(const std::string& name, bool enabled);
  Outcome setUserPassword(const std::string& name, const std::string& password);

  // Queries answer as the service does: users carry their groups and never
  // their password. Users and groups come in name order.
  Outcome getUser(const std::string& name, VXUser& user) const;
  Outcome getGroup(const std::string& name, VXGroup& group) const;
  std::vector<VXUser> getUsers() const;
  std::vector<VXGroup> getGroups() const;

  // Test access to the stored state, password included.
  std::optional<VXUser> storedUser(const std::string& name) const;
  std::optional<VXGroup> storedGroup(const std::string& name) const;
  std::vector<std::string> userNames() const;
  std::vector<std::string> groupNames() const;
  void clear();
  // Test access: keeps the user or group as it is, past the checks of the
  // service (with an empty name, as another server's database may hold
  // one); its groups or members are not matched up.
  void storeUnchecked(const VXUser& user);
  void storeUnchecked(const VXGroup& group);

  // A small demonstration set: groups "Users" and "Admins"; users "demo1"
  // (in both groups), "demo2" (in "Users") and "guest" (disabled, no group).
  void seedDemo();
  // Adds `count` users named "user000001" and up, with a description, for
  // load measurements.
  void seedNumberedUsers(int count);

 private:
  Outcome addUserLocked(const VXUser& user, const std::vector<std::string>& groups,
                        std::vector<std::string>& addedGroups);
  Outcome addGroupLocked(const VXGroup& group);
  Outcome addMemberLocked(const std::string& user, const std::string& group);
  static VXUser withoutPassword(const VXUser& user);

  mutable std::mutex mutex_;
  std::map<std::string, VXUser> users_;
  std::map<std::string, VXGroup> groups_;
  int32_t nextUid_ = 1001;
  int32_t nextGid_ = 2001;
};

}  // namespace testserver
