// One group of the server's user database as the client sees it: its members
// are kept once each, in byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/vxusermanagement/VXUser.h"

namespace kelvora {
namespace user {

class VXGroup {
 public:
  VXGroup() = default;
  VXGroup(uint32_t gid, std::string name, std::string description, std::set<std::string> users,
          int64_t lastUpdated);
  virtual ~VXGroup() = default;

  uint32_t getGid() const { return gid; }
  void setGid(uint32_t value) { gid = value; }

  const std::string& getName() const { return name; }
  void setName(std::string value) { name = std::move(value); }

  const std::string& getDescription() const { return description; }
  void setDescription(std::string value) { description = std::move(value); }

  int64_t getLastUpdated() const { return lastUpdated; }
  void setLastUpdated(int64_t value) { lastUpdated = value; }

  std::set<std::string> getUsers() const { return users; }
  void setUsers(std::set<std::string> value) { users = std::move(value); }

  // Names are compared byte for byte; adding a member twice or removing an
  // absent one changes nothing.
  void addUser(std::string userName);
  void addUser(const std::shared_ptr<VXUser>& user);
  void removeUser(const std::string& userName);
  void removeUser(const std::shared_ptr<VXUser>& user);
  bool hasUser(const std::string& userName) const;

  bool operator==(const VXGroup& other) const;
  bool operator!=(const VXGroup& other) const { return !(*this == other); }

 private:
  uint32_t gid = 0;
  std::string name;
  std::string description;
  std::set<std::string> users;
  int64_t lastUpdated = 0;
};

using VXGroupPtrList = std::vector<std::shared_ptr<VXGroup>>;

}  // namespace user
}  // namespace kelvora
