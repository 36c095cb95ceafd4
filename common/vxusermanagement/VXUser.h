// One account of the server's user database as the client sees it, with the
// NT hash of a password (MD4 over its UTF-16LE text, as 32 hex digits).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <log4cplus/logger.h>

namespace kelvora {
namespace user {

class VXUser {
 public:
  VXUser() = default;
  // The password text is stored as given, not hashed.
  VXUser(uint32_t uid, bool disabled, std::string name, std::string description,
         std::string password, int64_t lastUpdated);
  virtual ~VXUser() = default;

  uint32_t getUid() const { return uid; }
  void setUid(uint32_t value) { uid = value; }

  bool isDisabled() const { return disabled; }
  void setDisabled(bool value) { disabled = value; }

  const std::string& getName() const { return name; }
  void setName(std::string value) { name = std::move(value); }

  const std::string& getDescription() const { return description; }
  void setDescription(std::string value) { description = std::move(value); }

  // The stored password field: an NT hash after setPassword, otherwise the
  // text the constructor or setPasswordHash was given.
  const std::string& getPassword() const { return password; }
  void setPasswordHash(std::string value) { password = std::move(value); }
  // Stores the NT hash of password; on failure logs and keeps the old field.
  void setPassword(const std::string& text);

  int64_t getLastUpdated() const { return lastUpdated; }
  void setLastUpdated(int64_t value) { lastUpdated = value; }

  std::vector<std::string> getGroups() const { return groups; }
  void setGroups(std::vector<std::string> value) { groups = std::move(value); }

  // The NT hash of password (up to its first NUL byte) as 32 lowercase hex
  // digits, or "" when it cannot be computed. *ok, when given, tells which.
  static std::string convert2NTLMHash(const std::string& password, bool* ok = nullptr);

  // Group lists take no part in the comparison.
  bool operator==(const VXUser& other) const;
  bool operator!=(const VXUser& other) const { return !(*this == other); }

 private:
  static log4cplus::Logger logger;

  uint32_t uid = 0;
  bool disabled = false;
  std::string name;
  std::string description;
  std::string password;
  int64_t lastUpdated = 0;
  std::vector<std::string> groups;
};

using VXUserPtrList = std::vector<std::shared_ptr<VXUser>>;

}  // namespace user
}  // namespace kelvora
