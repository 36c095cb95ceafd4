/*
 * Tests the group converter on the wire and in property trees. Wire tests cover gid sign
 * reinterpretation, member sorting, list order, and copying versus taking over the received list.
 * Record tests cover the layout next to user records, round trips, members under any key, and the
 * events logged for a bad entry or a missing section. Log output is captured per logger name to
 * check the level, the message and the fixed source location.
 */
#include "common/vxusermanagement/VXGroupConverter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TToString.h>
#include <boost/property_tree/exceptions.hpp>

#include "common/vxusermanagement/VXUserConverter.h"
#include "test_support/log_capture.h"

namespace kelvora {
namespace user {
namespace {

using test_support::LogCapture;
using test_support::LoggedEvent;

namespace pt = boost::property_tree;
using WireGroup = kelvora::thrift::common::VXGroup;

// Copies the set into a vector so that order and contents compare in one EXPECT_EQ.
std::vector<std::string> membersOf(const std::shared_ptr<VXGroup>& group) {
  const std::set<std::string> users = group->getUsers();
  return std::vector<std::string>(users.begin(), users.end());
}

// Child keys in tree order with duplicates kept, which is how the layout tests see repeated
// "group" and "userName" nodes.
std::vector<std::string> keysOf(const pt::ptree& node) {
  std::vector<std::string> keys;
  for (const auto& child : node)
    keys.push_back(child.first);
  return keys;
}

// The data of each direct child, in tree order.
std::vector<std::string> valuesOf(const pt::ptree& node) {
  std::vector<std::string> values;
  for (const auto& child : node)
    values.push_back(child.second.data());
  return values;
}

TEST(VXGroupConverterTest, ToThriftSendsMembersInAscendingOrder) {
  // The largest uint32 gid and a negative lastUpdated test both numeric edges; the members are
  // given out of order.
  auto group = std::make_shared<VXGroup>(4294967295u, "staff", "All staff",
                                         std::set<std::string>{"bob", "alice", "Zed"}, -4);
  const WireGroup wire = VXGroupConverter::toThrift(group);
  EXPECT_EQ(wire.gid, -1);
  EXPECT_EQ(wire.lastUpdated, -4);
  EXPECT_EQ(wire.name, "staff");
  EXPECT_EQ(wire.description, "All staff");
  // Byte order puts the uppercase "Zed" before the lowercase names.
  EXPECT_EQ(wire.groupUsers, (std::vector<std::string>{"Zed", "alice", "bob"}));
}

TEST(VXGroupConverterTest, FromThriftSortsAndDeduplicatesMembers) {
  WireGroup wire;
  // -2 read as unsigned is 4294967294, the value checked below.
  wire.__set_gid(-2);
  wire.__set_lastUpdated(77);
  wire.__set_name("staff");
  wire.__set_description("d");
  wire.__set_groupUsers({"bob", "alice", "bob"});
  const auto group = VXGroupConverter::fromThrift(wire);
  EXPECT_EQ(group->getGid(), 4294967294u);
  EXPECT_EQ(group->getLastUpdated(), 77);
  EXPECT_EQ(group->getName(), "staff");
  EXPECT_EQ(group->getDescription(), "d");
  EXPECT_EQ(membersOf(group), (std::vector<std::string>{"alice", "bob"}));
  // Sending the group back out gives the deduplicated list, not the three names received.
  EXPECT_EQ(VXGroupConverter::toThrift(group).groupUsers,
            (std::vector<std::string>{"alice", "bob"}));
}

TEST(VXGroupConverterTest, ListsKeepOrder) {
  // Two default wire groups that differ only in name and are placed out of name order show that
  // lists are not sorted.
  std::vector<WireGroup> wire(2);
  wire[0].__set_name("b");
  wire[1].__set_name("a");
  const VXGroupPtrList groups = VXGroupConverter::fromThriftList(wire);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->getName(), "b");
  EXPECT_EQ(groups[1]->getName(), "a");
  const std::vector<WireGroup> back = VXGroupConverter::toThriftList(groups);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "b");
  EXPECT_EQ(back[1].name, "a");
}

// Taking the received groups over gives the groups that copying gives;
// copying leaves the received list as it was.
TEST(VXGroupConverterTest, TakingTheListOverAgreesWithCopyingIt) {
  std::vector<WireGroup> wire(2);
  wire[0].__set_gid(-2);
  wire[0].__set_lastUpdated(7);
  wire[0].__set_name("a name longer than a short string");
  wire[0].__set_description("a description longer than a short string");
  wire[1].__set_groupUsers({"bob", "alice", "bob"});
  std::vector<std::string> sent;
  // to_string takes a snapshot of each received group, so any change made by the copying overload
  // would show up.
  for (const WireGroup& one : wire)
    sent.push_back(apache::thrift::to_string(one));

  const VXGroupPtrList copied = VXGroupConverter::fromThriftList(wire);
  for (size_t i = 0; i < wire.size(); ++i)
    EXPECT_EQ(apache::thrift::to_string(wire[i]), sent[i]);
  const VXGroupPtrList taken = VXGroupConverter::fromThriftList(std::move(wire));
  // The converter moves the vector into a local, which leaves the caller's vector empty; this
  // checks that.
  EXPECT_TRUE(wire.empty()) << "the received list is used up";
  ASSERT_EQ(taken.size(), copied.size());
  for (size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(*taken[i], *copied[i]) << i;
  EXPECT_EQ(membersOf(taken[1]), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(taken[0]->getDescription(), "a description longer than a short string");
}

// Property-tree records.

pt::ptree groupEntry(const std::string& id, const std::vector<std::string>& members) {
  // Builds a complete record with all five keys, values given as text; the name is "g" followed by
  // the id.
  pt::ptree entry;
  entry.put("id", id);
  entry.put("name", "g" + id);
  entry.put("description", "d");
  pt::ptree& users = entry.add_child("users", pt::ptree());
  for (const std::string& member : members)
    users.add("userName", member);
  entry.put("lastUpdated", "5");
  return entry;
}

TEST(VXGroupConverterRecordTest, WritesMembersInAscendingOrderNextToTheUsers) {
  auto user = std::make_shared<VXUser>(1, false, "alice", "", "", 0);
  auto staff = std::make_shared<VXGroup>(4294967295u, "staff", "All staff",
                                         std::set<std::string>{"bob", "alice"}, -3);
  auto empty = std::make_shared<VXGroup>(2, "empty", "", std::set<std::string>{}, 0);
  pt::ptree tree;
  // A user record is written first so the test can check that groups land in the same "config"
  // node, after "users".
  VXUserConverter::toPropertyTree(tree, {user}, 0);
  VXGroupConverter::toPropertyTree(tree, {staff, empty});

  ASSERT_EQ(keysOf(tree), (std::vector<std::string>{"config"}));
  EXPECT_EQ(keysOf(tree.get_child("config")), (std::vector<std::string>{"users", "groups"}));
  const pt::ptree& groups = tree.get_child("config.groups");
  // There is one "group" child per group in list order, and the empty group still gets an entry.
  ASSERT_EQ(keysOf(groups), (std::vector<std::string>{"group", "group"}));
  const pt::ptree& entry = groups.begin()->second;
  EXPECT_EQ(keysOf(entry),
            (std::vector<std::string>{"id", "name", "description", "users", "lastUpdated"}));
  // Numbers are stored as decimal text, the gid as unsigned and lastUpdated as signed.
  EXPECT_EQ(entry.get<std::string>("id"), "4294967295");
  EXPECT_EQ(entry.get<std::string>("name"), "staff");
  EXPECT_EQ(entry.get<std::string>("description"), "All staff");
  EXPECT_EQ(entry.get<std::string>("lastUpdated"), "-3");
  EXPECT_EQ(keysOf(entry.get_child("users")), (std::vector<std::string>{"userName", "userName"}));
  EXPECT_EQ(valuesOf(entry.get_child("users")), (std::vector<std::string>{"alice", "bob"}));
  // The second entry still has an empty "users" child, which the reader needs in order to accept
  // it.
  EXPECT_TRUE(std::next(groups.begin())->second.get_child("users").empty());
}

TEST(VXGroupConverterRecordTest, RoundTripKeepsEveryField) {
  // Dots and quotes in values and a lastUpdated beyond 32 bits must survive the write and the
  // read.
  auto staff = std::make_shared<VXGroup>(4294967295u, "st.aff", "All \"staff\"",
                                         std::set<std::string>{"bob", "alice", "a.b"}, -3);
  auto empty = std::make_shared<VXGroup>(2, "empty", "", std::set<std::string>{}, 9000000000);
  pt::ptree tree;
  VXGroupConverter::toPropertyTree(tree, {staff, empty});
  const VXGroupPtrList back = VXGroupConverter::fromPropertyTree(tree, 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(*back[0] == *staff);
  EXPECT_TRUE(*back[1] == *empty);
  // An empty member set comes back empty and the group is not dropped.
  EXPECT_TRUE(back[1]->getUsers().empty());
}

TEST(VXGroupConverterRecordTest, MembersAreReadSortedAndOnceWhateverTheirKeys) {
  pt::ptree entry = groupEntry("1", {"bob", "alice", "bob"});
  // A child under a key other than "userName" is still read as a member.
  entry.get_child("users").add("member", "carol");
  pt::ptree tree;
  tree.add_child("config.groups.group", entry);
  const VXGroupPtrList groups = VXGroupConverter::fromPropertyTree(tree, 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(membersOf(groups[0]), (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST(VXGroupConverterRecordTest, IncompleteEntryIsDroppedWithAnError) {
  // Each key is removed in turn, and each missing key makes groupFromPropertyTree throw
  // ptree_bad_path.
  for (const char* key : {"id", "name", "description", "users", "lastUpdated"}) {
    pt::ptree incomplete = groupEntry("2", {"x"});
    incomplete.erase(key);
    pt::ptree tree;
    tree.add_child("config.groups.group", groupEntry("1", {"a"}));
    tree.add_child("config.groups.group", incomplete);
    // Valid entries on both sides of the bad one show that only it is skipped and that order is
    // kept.
    tree.add_child("config.groups.group", groupEntry("3", {}));

    // Capture starts after the tree is built, so only events from the read are counted.
    LogCapture log("VXGroupConverter");
    const VXGroupPtrList groups = VXGroupConverter::fromPropertyTree(tree, 0);
    ASSERT_EQ(groups.size(), 2u) << key;
    EXPECT_EQ(groups[0]->getGid(), 1u);
    EXPECT_EQ(groups[1]->getGid(), 3u);
    ASSERT_EQ(log.events().size(), 1u) << key;
    const LoggedEvent& event = log.events()[0];
    EXPECT_EQ(event.logger, "VXGroupConverter");
    EXPECT_EQ(event.level, log4cplus::ERROR_LOG_LEVEL);
    EXPECT_EQ(event.message, "Incomplete or miss-formed group entry, ignoring this entry!");
    EXPECT_EQ(event.file, "./common/vxusermanagement/VXGroupConverter.cpp");
    // Must equal kBadGroupEntryLine, whatever line the log call stands on.
    EXPECT_EQ(event.line, 101);
    EXPECT_EQ(event.function,
              "static kelvora::user::VXGroupPtrList "
              "kelvora::user::VXGroupConverter::fromPropertyTree(const "
              "boost::property_tree::ptree&, unsigned int)");
  }
}

TEST(VXGroupConverterRecordTest, UsersWithoutGroupsWarnForGroupsOnly) {
  pt::ptree tree;
  // The tree gets a users section but no groups section.
  VXUserConverter::userToPropertyTree(tree, std::make_shared<VXUser>(1, false, "a", "", "", 0), 0);
  LogCapture userLog("VXUserConverter");
  LogCapture groupLog("VXGroupConverter");
  // The user reader logs nothing for this tree while the group reader warns, so the two sections
  // are read independently.
  EXPECT_EQ(VXUserConverter::fromPropertyTree(tree, 0).size(), 1u);
  EXPECT_TRUE(VXGroupConverter::fromPropertyTree(tree, 0).empty());
  EXPECT_TRUE(userLog.events().empty());
  ASSERT_EQ(groupLog.events().size(), 1u);
  EXPECT_EQ(groupLog.events()[0].level, log4cplus::WARN_LOG_LEVEL);
  EXPECT_EQ(groupLog.events()[0].message,
            "No 'groups' sub-entry found, assuming empty group p_list!");
  // Must equal kNoGroupEntriesLine.
  EXPECT_EQ(groupLog.events()[0].line, 108);
  EXPECT_EQ(groupLog.events()[0].file, "./common/vxusermanagement/VXGroupConverter.cpp");
}

TEST(VXGroupConverterRecordTest, ValueThatDoesNotConvertEndsTheRead) {
  // A word, a bare minus sign and 2^32 all fail to convert to uint32_t.
  for (const char* id : {"staff", "-", "4294967296"}) {
    pt::ptree tree;
    tree.add_child("config.groups.group", groupEntry("1", {}));
    tree.add_child("config.groups.group", groupEntry(id, {}));
    // The valid first entry does not rescue the read, because the exception leaves
    // fromPropertyTree without a list.
    EXPECT_THROW(VXGroupConverter::fromPropertyTree(tree, 0), pt::ptree_bad_data) << id;
  }
  pt::ptree tree;
  pt::ptree entry = groupEntry("1", {});
  // A bad lastUpdated fails the same way as a bad id.
  entry.put("lastUpdated", "soon");
  tree.add_child("config.groups.group", entry);
  EXPECT_THROW(VXGroupConverter::fromPropertyTree(tree, 0), pt::ptree_bad_data);
}

}  // namespace
}  // namespace user
}  // namespace kelvora
