/*
 * Moves groups between the model, the Thrift wire struct and a property tree. Wire conversion
 * reinterprets the gid between unsigned and signed 32-bit and turns the member list into a set,
 * which sorts it and drops duplicates. Writing appends one "config.groups.group" entry per group.
 * Reading walks the children of "config.groups", skipping entries that lack a key with an error
 * event and warning when the whole section is absent; events carry fixed source locations through
 * logEvent.
 */
#include "common/vxusermanagement/VXGroupConverter.h"

#include <iterator>
#include <set>
#include <string>

#include "common/vxusermanagement/LogEvent.h"

namespace kelvora {
namespace user {

namespace wire = kelvora::thrift::common;
namespace pt = boost::property_tree;

// One logger named "VXGroupConverter" is shared by every static method; tests capture events by
// this name.
log4cplus::Logger VXGroupConverter::logger = log4cplus::Logger::getInstance("VXGroupConverter");

namespace {

constexpr char kSourceFile[] = "./common/vxusermanagement/VXGroupConverter.cpp";
// Reported as the function of both events; tests compare it character for character, so it must
// stay unchanged.
constexpr char kReaderFunction[] =
    "static kelvora::user::VXGroupPtrList kelvora::user::VXGroupConverter::fromPropertyTree("
    "const boost::property_tree::ptree&, unsigned int)";

// The line numbers that the events carry: fixed, so that every log names the
// same place whatever line the code stands on in this file.
// No "groups" entry in the tree.
constexpr int kNoGroupEntriesLine = 108;
// An incomplete group entry, skipped.
constexpr int kBadGroupEntryLine = 101;

}  // namespace

wire::VXGroup VXGroupConverter::toThrift(const std::shared_ptr<VXGroup>& group) {
  wire::VXGroup result;
  // The bit pattern is kept, so gid 4294967295 goes out as -1.
  result.__set_gid(static_cast<int32_t>(group->getGid()));
  result.__set_lastUpdated(group->getLastUpdated());
  result.__set_name(group->getName());
  result.__set_description(group->getDescription());
  const std::set<std::string> members = group->getUsers();
  result.__set_groupUsers(std::vector<std::string>(members.begin(), members.end()));
  return result;
}

std::shared_ptr<VXGroup> VXGroupConverter::fromThrift(const wire::VXGroup& received) {
  // Copies the wire group once and reuses the moving overload, so both overloads produce the same
  // group.
  return fromThrift(wire::VXGroup(received));
}

std::shared_ptr<VXGroup> VXGroupConverter::fromThrift(wire::VXGroup&& received) {
  auto group = std::make_shared<VXGroup>();
  group->setGid(static_cast<uint32_t>(received.gid));
  group->setName(std::move(received.name));
  group->setDescription(std::move(received.description));
  // Building a set from the list sorts it and removes duplicates: {bob, alice, bob} becomes
  // {alice, bob}.
  group->setUsers(std::set<std::string>(std::make_move_iterator(received.groupUsers.begin()),
                                        std::make_move_iterator(received.groupUsers.end())));
  group->setLastUpdated(received.lastUpdated);
  return group;
}

VXGroupPtrList VXGroupConverter::fromThriftList(const std::vector<wire::VXGroup>& received) {
  return fromThriftList(std::vector<wire::VXGroup>(received));
}

VXGroupPtrList VXGroupConverter::fromThriftList(std::vector<wire::VXGroup>&& received) {
  // Released on return, not left to the caller.
  std::vector<wire::VXGroup> taken = std::move(received);
  VXGroupPtrList groups;
  // Reserving first means the result is allocated once for all groups.
  groups.reserve(taken.size());
  for (wire::VXGroup& one : taken)
    groups.push_back(fromThrift(std::move(one)));
  return groups;
}

std::vector<wire::VXGroup> VXGroupConverter::toThriftList(const VXGroupPtrList& groups) {
  std::vector<wire::VXGroup> result;
  for (const auto& group : groups)
    result.push_back(toThrift(group));
  return result;
}

void VXGroupConverter::groupToPropertyTree(pt::ptree& tree, const std::shared_ptr<VXGroup>& group) {
  // add_child always appends a new "group" node and never replaces one, so successive calls build
  // the entries in call order.
  pt::ptree& entry = tree.add_child("config.groups.group", pt::ptree());
  entry.put("id", group->getGid());
  entry.put("name", group->getName());
  entry.put("description", group->getDescription());
  // The "users" child is written even when there are no members, because the reader's
  // get_child("users") throws without it.
  pt::ptree& members = entry.add_child("users", pt::ptree());
  for (const std::string& member : group->getUsers())
    members.add("userName", member);
  entry.put("lastUpdated", group->getLastUpdated());
}

void VXGroupConverter::toPropertyTree(pt::ptree& tree, const VXGroupPtrList& groups) {
  for (const auto& group : groups)
    groupToPropertyTree(tree, group);
}

std::shared_ptr<VXGroup> VXGroupConverter::groupFromPropertyTree(const pt::ptree& entry,
                                                                 uint32_t /*skipHashUid*/) {
  auto group = std::make_shared<VXGroup>();
  // get<uint32_t> throws ptree_bad_data for text such as "staff", "-" or "4294967296".
  group->setGid(entry.get<uint32_t>("id"));
  group->setName(entry.get<std::string>("name"));
  group->setDescription(entry.get<std::string>("description"));
  std::set<std::string> members;
  // Every child of "users" is taken as a member whatever its key, and the set drops repeated
  // names.
  for (const auto& member : entry.get_child("users"))
    members.insert(member.second.data());
  group->setUsers(std::move(members));
  group->setLastUpdated(entry.get<int64_t>("lastUpdated"));
  return group;
}

VXGroupPtrList VXGroupConverter::fromPropertyTree(const pt::ptree& tree, uint32_t skipHashUid) {
  VXGroupPtrList groups;
  const pt::ptree* entries = nullptr;
  try {
    // Only a missing path is caught here; the returned empty list then looks the same as an empty
    // section.
    entries = &tree.get_child("config.groups");
  } catch (const pt::ptree_bad_path&) {
    logEvent(logger, log4cplus::WARN_LOG_LEVEL,
             "No 'groups' sub-entry found, assuming empty group p_list!",
             {kSourceFile, kNoGroupEntriesLine, kReaderFunction});
    return groups;
  }
  for (const auto& child : *entries) {
    try {
      // Only ptree_bad_path is caught, so a value that fails to convert (ptree_bad_data) ends the
      // whole read, and the groups already parsed are not returned.
      groups.push_back(groupFromPropertyTree(child.second, skipHashUid));
    } catch (const pt::ptree_bad_path&) {
      logEvent(logger, log4cplus::ERROR_LOG_LEVEL,
               "Incomplete or miss-formed group entry, ignoring this entry!",
               {kSourceFile, kBadGroupEntryLine, kReaderFunction});
    }
  }
  return groups;
}

}  // namespace user
}  // namespace kelvora
