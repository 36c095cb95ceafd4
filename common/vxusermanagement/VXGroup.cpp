/*
 * Implements membership on the group's std::set of names and a field-wise equality; because the
 * set keeps each name once and in order, comparison does not depend on insertion order.
 */
#include "common/vxusermanagement/VXGroup.h"

namespace kelvora {
namespace user {

VXGroup::VXGroup(uint32_t gid, std::string name, std::string description,
                 std::set<std::string> users, int64_t lastUpdated)
    : gid(gid),
      name(std::move(name)),
      description(std::move(description)),
      users(std::move(users)),
      lastUpdated(lastUpdated) {}

void VXGroup::addUser(std::string userName) {
  users.insert(std::move(userName));
}

// Copies the user's current name, so renaming the user later leaves membership alone; user must be
// non-null because it is dereferenced.
void VXGroup::addUser(const std::shared_ptr<VXUser>& user) {
  users.insert(user->getName());
}

void VXGroup::removeUser(const std::string& userName) {
  users.erase(userName);
}

void VXGroup::removeUser(const std::shared_ptr<VXUser>& user) {
  users.erase(user->getName());
}

bool VXGroup::hasUser(const std::string& userName) const {
  return users.count(userName) > 0;
}

// lastUpdated takes part in equality, so two groups that differ only in update time are unequal.
bool VXGroup::operator==(const VXGroup& other) const {
  return lastUpdated == other.lastUpdated && gid == other.gid && name == other.name &&
         description == other.description && users == other.users;
}

}  // namespace user
}  // namespace kelvora
