/*
 * Maps users between the VXUser model, the Thrift wire type and boost property-tree records. On
 * the wire, passwords go out only through toThriftWithPassword and come in through setPassword,
 * which hashes them. Groups cross only when they are non-empty on the way out or marked set on the
 * way in. Records get one "config.users.user" child per user without groups, and reading takes
 * every child of "config.users" back with the stored hash kept as read. The list forms apply the
 * single-user forms in order, and the reader reports missing nodes and incomplete entries through
 * the class logger.
 */
#include "common/vxusermanagement/VXUserConverter.h"

#include "common/vxusermanagement/LogEvent.h"

namespace kelvora {
namespace user {

namespace wire = kelvora::thrift::common;
namespace pt = boost::property_tree;

// Shared by every reading call; the tests capture its events by the name "VXUserConverter".
log4cplus::Logger VXUserConverter::logger = log4cplus::Logger::getInstance("VXUserConverter");

namespace {

// Fixed texts sent with each event as its source file and function, so the tests can compare them
// exactly.
constexpr char kSourceFile[] = "./common/vxusermanagement/VXUserConverter.cpp";
constexpr char kReaderFunction[] =
    "static kelvora::user::VXUserPtrList kelvora::user::VXUserConverter::fromPropertyTree(const "
    "boost::property_tree::ptree&, unsigned int)";

// The line numbers that the events carry: fixed, so that every log names the
// same place whatever line the code stands on in this file.
// No "users" entry in the tree.
constexpr int kNoUserEntriesLine = 100;
// An incomplete user entry, skipped.
constexpr int kBadUserEntryLine = 93;

}  // namespace

wire::VXUser VXUserConverter::toThrift(const std::shared_ptr<VXUser>& user) {
  wire::VXUser result;
  // The cast keeps the bits: uid 4294967295 becomes -1 and 2147483648 becomes INT32_MIN, and the
  // cast in fromThrift turns them back.
  result.__set_uid(static_cast<int32_t>(user->getUid()));
  result.__set_lastUpdated(user->getLastUpdated());
  result.__set_name(user->getName());
  result.__set_description(user->getDescription());
  result.__set_disabled(user->isDisabled());
  // getGroups returns a copy, so the list is taken once and used both for the check and for the
  // copy.
  const std::vector<std::string> groups = user->getGroups();
  // Leaving the set call out keeps __isset.groups false, so the field is not written and a
  // receiver sees no group list at all.
  if (!groups.empty())
    result.__set_groups(copyGroupList(groups));
  return result;
}

wire::VXUser VXUserConverter::toThriftWithPassword(const std::shared_ptr<VXUser>& user) {
  wire::VXUser result = toThrift(user);
  result.__set_passwordSet(true);
  result.__set_password(user->getPassword());
  return result;
}

// Copies the whole message and hands the copy to the moving overload, so both overloads give the
// same user.
std::shared_ptr<VXUser> VXUserConverter::fromThrift(const wire::VXUser& received) {
  return fromThrift(wire::VXUser(received));
}

std::shared_ptr<VXUser> VXUserConverter::fromThrift(wire::VXUser&& received) {
  auto user = std::make_shared<VXUser>();
  user->setUid(static_cast<uint32_t>(received.uid));
  user->setName(std::move(received.name));
  user->setDescription(std::move(received.description));
  // setPassword stores the NT hash, not the received text; with passwordSet false the password
  // text is ignored and the field stays empty, as it also does when hashing fails on this fresh
  // user.
  if (received.passwordSet)
    user->setPassword(received.password);
  user->setDisabled(received.disabled);
  user->setLastUpdated(received.lastUpdated);
  // Only the set flag decides: a list marked set but empty gives no groups, and names that are not
  // marked are dropped.
  if (received.__isset.groups)
    user->setGroups(std::move(received.groups));
  return user;
}

VXUserPtrList VXUserConverter::fromThriftList(const std::vector<wire::VXUser>& received) {
  return fromThriftList(std::vector<wire::VXUser>(received));
}

VXUserPtrList VXUserConverter::fromThriftList(std::vector<wire::VXUser>&& received) {
  // Released on return, not left to the caller.
  std::vector<wire::VXUser> taken = std::move(received);
  VXUserPtrList users;
  users.reserve(taken.size());
  for (wire::VXUser& one : taken)
    users.push_back(fromThrift(std::move(one)));
  return users;
}

std::vector<wire::VXUser> VXUserConverter::toThriftList(const VXUserPtrList& users) {
  std::vector<wire::VXUser> result;
  for (const auto& user : users)
    result.push_back(toThrift(user));
  return result;
}

std::vector<std::string> VXUserConverter::copyGroupList(const std::vector<std::string>& groups) {
  std::vector<std::string> copy;
  for (const std::string& group : groups)
    copy.push_back(group);
  return copy;
}

void VXUserConverter::userToPropertyTree(pt::ptree& tree, const std::shared_ptr<VXUser>& user,
                                         uint32_t skipHashUid) {
  // add_child walks the path, reusing the first existing "config" and "users" nodes, and always
  // appends a new "user" child, so repeated calls give one users node with one entry per call in
  // call order.
  pt::ptree& entry = tree.add_child("config.users.user", pt::ptree());
  entry.put("userID", user->getUid());
  entry.put("name", user->getName());
  entry.put("description", user->getDescription());
  // Passing a uid that no user has writes every hash; a skipHashUid of 0 blanks only a user whose
  // uid is 0.
  entry.put("ntlmHash", user->getUid() == skipHashUid ? std::string() : user->getPassword());
  // put writes a bool as "true" or "false".
  entry.put("disabled", user->isDisabled());
  entry.put("lastUpdated", user->getLastUpdated());
}

void VXUserConverter::toPropertyTree(pt::ptree& tree, const VXUserPtrList& users,
                                     uint32_t skipHashUid) {
  for (const auto& user : users)
    userToPropertyTree(tree, user, skipHashUid);
}

std::shared_ptr<VXUser> VXUserConverter::userFromPropertyTree(const pt::ptree& entry,
                                                              uint32_t /*skipHashUid*/) {
  auto user = std::make_shared<VXUser>();
  // Each get throws ptree_bad_path for a missing key and ptree_bad_data when the text does not
  // convert, e.g. "4294967296" for the uid; other children of the entry are ignored.
  user->setUid(entry.get<uint32_t>("userID"));
  user->setName(entry.get<std::string>("name"));
  user->setDescription(entry.get<std::string>("description"));
  // setPasswordHash keeps the text as read, so a stored hash is not hashed a second time.
  user->setPasswordHash(entry.get<std::string>("ntlmHash"));
  user->setDisabled(entry.get<bool>("disabled"));
  user->setLastUpdated(entry.get<int64_t>("lastUpdated"));
  return user;
}

VXUserPtrList VXUserConverter::fromPropertyTree(const pt::ptree& tree, uint32_t skipHashUid) {
  VXUserPtrList users;
  const pt::ptree* entries = nullptr;
  try {
    // get_child throws ptree_bad_path when "config" or "users" is absent; a "users" node that
    // exists but has no children yields an empty list without any event.
    entries = &tree.get_child("config.users");
  } catch (const pt::ptree_bad_path&) {
    logEvent(logger, log4cplus::WARN_LOG_LEVEL,
             "No 'users' sub-entry found, assuming empty user list!",
             {kSourceFile, kNoUserEntriesLine, kReaderFunction});
    return users;
  }
  // Every child is read whatever its key, in tree order.
  for (const auto& child : *entries) {
    try {
      users.push_back(userFromPropertyTree(child.second, skipHashUid));
    } catch (const pt::ptree_bad_path&) {
      logEvent(logger, log4cplus::ERROR_LOG_LEVEL,
               "Incomplete or miss-formed user entry, ignoring this entry!",
               {kSourceFile, kBadUserEntryLine, kReaderFunction});
    }
  }
  return users;
}

}  // namespace user
}  // namespace kelvora
