#include "testserver/user_database.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace testserver {
namespace {

Outcome failure(DatabaseError error, const std::string& message) {
  return Outcome{error, message};
}

Outcome noSuchUser(const std::string& name) {
  return failure(kUserNotFound, "user '" + name + "' does not exist");
}

Outcome noSuchGroup(const std::string& name) {
  return failure(kGroupNotFound, "group '" + name + "' does not exist");
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void erase(std::vector<std::string>& names, const std::string& name) {
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

int64_t now() {
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

Outcome UserDatabase::addUser(const VXUser& user, const std::vector<std::string>& groups,
                              std::vector<std::string>& addedGroups) {
  std::lock_guard<std::mutex> lock(mutex_);
  return addUserLocked(user, groups, addedGroups);
}

Outcome UserDatabase::addUserLocked(const VXUser& user, const std::vector<std::string>& groups,
                                    std::vector<std::string>& addedGroups) {
  addedGroups.clear();
  if (user.name.empty())
    return failure(kEmptyName, "user name must not be empty");
  if (users_.count(user.name))
    return failure(kUserExists, "user '" + user.name + "' already exists");

  VXUser stored = user;
  if (stored.uid == 0)
    stored.uid = nextUid_;
  if (stored.uid >= nextUid_ && stored.uid < INT32_MAX)
    nextUid_ = stored.uid + 1;
  stored.lastUpdated = now();
  stored.passwordSet = !stored.password.empty();
  stored.__set_groups({});
  users_.emplace(stored.name, stored);

  for (const std::string& group : groups) {
    if (group.empty() || !groups_.count(group))
      continue;
    if (addMemberLocked(user.name, group).ok())
      addedGroups.push_back(group);
  }
  return Outcome{};
}

Outcome UserDatabase::delUser(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto user = users_.find(name);
  if (user == users_.end())
    return noSuchUser(name);
  for (const std::string& group : user->second.groups)
    erase(groups_[group].groupUsers, name);
  users_.erase(user);
  return Outcome{};
}

Outcome UserDatabase::addGroup(const VXGroup& group) {
  std::lock_guard<std::mutex> lock(mutex_);
  return addGroupLocked(group);
}

Outcome UserDatabase::addGroupLocked(const VXGroup& group) {
  if (group.name.empty())
    return failure(kEmptyName, "group name must not be empty");
  if (groups_.count(group.name))
    return failure(kGroupExists, "group '" + group.name + "' already exists");

  VXGroup stored = group;
  if (stored.gid == 0)
    stored.gid = nextGid_;
  if (stored.gid >= nextGid_ && stored.gid < INT32_MAX)
    nextGid_ = stored.gid + 1;
  stored.lastUpdated = now();
  stored.groupUsers.clear();
  groups_.emplace(stored.name, stored);
  for (const std::string& member : group.groupUsers) {
    if (users_.count(member))
      addMemberLocked(member, group.name);
  }
  return Outcome{};
}

Outcome UserDatabase::delGroup(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto group = groups_.find(name);
  if (group == groups_.end())
    return noSuchGroup(name);
  for (const std::string& member : group->second.groupUsers)
    erase(users_[member].groups, name);
  groups_.erase(group);
  return Outcome{};
}

Outcome UserDatabase::addUserToGroup(const std::string& user, const std::string& group) {
  std::lock_guard<std::mutex> lock(mutex_);
  return addMemberLocked(user, group);
}

Outcome UserDatabase::addMemberLocked(const std::string& user, const std::string& group) {
  auto storedUser = users_.find(user);
  if (storedUser == users_.end())
    return noSuchUser(user);
  auto storedGroup = groups_.find(group);
  if (storedGroup == groups_.end())
    return noSuchGroup(group);
  if (contains(storedGroup->second.groupUsers, user)) {
    return failure(kAlreadyMember,
                   "user '" + user + "' is already a member of group '" + group + "'");
  }
  storedGroup->second.groupUsers.push_back(user);
  storedUser->second.groups.push_back(group);
  return Outcome{};
}

Outcome UserDatabase::removeUserFromGroup(const std::string& user, const std::string& group) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto storedUser = users_.find(user);
  if (storedUser == users_.end())
    return noSuchUser(user);
  auto storedGroup = groups_.find(group);
  if (storedGroup == groups_.end())
    return noSuchGroup(group);
  if (!contains(storedGroup->second.groupUsers, user)) {
    return failure(kNotMember, "user '" + user + "' is not a member of group '" + group + "'");
  }
  erase(storedGroup->second.groupUsers, user);
  erase(storedUser->second.groups, group);
  return Outcome{};
}

Outcome UserDatabase::enableUser(const std::string& name, bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto user = users_.find(name);
  if (user == users_.end())
    return noSuchUser(name);
  user->second.disabled = !enabled;
  user->second.lastUpdated = now();
  return Outcome{};
}

Outcome UserDatabase::setUserPassword(const std::string& name, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto user = users_.find(name);
  if (user == users_.end())
    return noSuchUser(name);
  user->second.password = password;
  user->second.passwordSet = !password.empty();
  user->second.lastUpdated = now();
  return Outcome{};
}

VXUser UserDatabase::withoutPassword(const VXUser& user) {
  VXUser reply = user;
  reply.password.clear();
  reply.passwordSet = false;
  return reply;
}

Outcome UserDatabase::getUser(const std::string& name, VXUser& user) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto stored = users_.find(name);
  if (stored == users_.end())
    return noSuchUser(name);
  user = withoutPassword(stored->second);
  return Outcome{};
}

Outcome UserDatabase::getGroup(const std::string& name, VXGroup& group) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto stored = groups_.find(name);
  if (stored == groups_.end())
    return noSuchGroup(name);
  group = stored->second;
  return Outcome{};
}

std::vector<VXUser> UserDatabase::getUsers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<VXUser> users;
  users.reserve(users_.size());
  for (const auto& entry : users_)
    users.push_back(withoutPassword(entry.second));
  return users;
}

std::vector<VXGroup> UserDatabase::getGroups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<VXGroup> groups;
  groups.reserve(groups_.size());
  for (const auto& entry : groups_)
    groups.push_back(entry.second);
  return groups;
}

std::optional<VXUser> UserDatabase::storedUser(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto stored = users_.find(name);
  if (stored == users_.end())
    return std::nullopt;
  return stored->second;
}

std::optional<VXGroup> UserDatabase::storedGroup(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto stored = groups_.find(name);
  if (stored == groups_.end())
    return std::nullopt;
  return stored->second;
}

std::vector<std::string> UserDatabase::userNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& entry : users_)
    names.push_back(entry.first);
  return names;
}

std::vector<std::string> UserDatabase::groupNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& entry : groups_)
    names.push_back(entry.first);
  return names;
}

void UserDatabase::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  users_.clear();
  groups_.clear();
  nextUid_ = 1001;
  nextGid_ = 2001;
}

void UserDatabase::storeUnchecked(const VXUser& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  users_[user.name] = user;
}

void UserDatabase::storeUnchecked(const VXGroup& group) {
  std::lock_guard<std::mutex> lock(mutex_);
  groups_[group.name] = group;
}

void UserDatabase::seedDemo() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto group = [this](const std::string& name, const std::string& description) {
    VXGroup g;
    g.name = name;
    g.description = description;
    addGroupLocked(g);
  };
  auto user = [this](const std::string& name, const std::string& description, bool disabled,
                     const std::vector<std::string>& groups) {
    VXUser u;
    u.name = name;
    u.description = description;
    u.disabled = disabled;
    u.password = "secret";
    std::vector<std::string> added;
    addUserLocked(u, groups, added);
  };
  group("Users", "All users");
  group("Admins", "Administrators");
  user("demo1", "Demo user one", false, {"Users", "Admins"});
  user("demo2", "Demo user two", false, {"Users"});
  user("guest", "Guest account", true, {});
}

void UserDatabase::seedNumberedUsers(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> added;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "user%06d", i);
    VXUser u;
    u.name = name;
    u.description = std::string("Numbered user ") + name;
    addUserLocked(u, {}, added);
  }
}

}  // namespace testserver
