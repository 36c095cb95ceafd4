/*
 * Tests the group model on its own: defaults, the constructor, byte-ordered and case-sensitive
 * membership, repeated adds and removes, membership through a user object, the member set being
 * handed out as a copy, and field-wise equality.
 */
#include "common/vxusermanagement/VXGroup.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvora {
namespace user {
namespace {

// getUsers returns a copy, which is turned into a vector to compare order.
std::vector<std::string> membersOf(const VXGroup& group) {
  const std::set<std::string> users = group.getUsers();
  return std::vector<std::string>(users.begin(), users.end());
}

TEST(VXGroupTest, DefaultGroupIsEmpty) {
  const VXGroup group;
  EXPECT_EQ(group.getGid(), 0u);
  EXPECT_EQ(group.getName(), "");
  EXPECT_EQ(group.getDescription(), "");
  EXPECT_TRUE(group.getUsers().empty());
  EXPECT_EQ(group.getLastUpdated(), 0);
}

TEST(VXGroupTest, ConstructorTakesEveryField) {
  // Members given out of order come back sorted by the set.
  const VXGroup group(4294967295u, "staff", "All staff", {"bob", "alice"}, -3);
  EXPECT_EQ(group.getGid(), 4294967295u);
  EXPECT_EQ(group.getName(), "staff");
  EXPECT_EQ(group.getDescription(), "All staff");
  EXPECT_EQ(membersOf(group), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(group.getLastUpdated(), -3);
}

TEST(VXGroupTest, MembersIterateInByteOrder) {
  VXGroup group;
  for (const char* name : {"abc", "adam", "\xC3\xA9mile", "Zed", "ab", "zoe"})
    group.addUser(name);
  EXPECT_EQ(membersOf(group),
            (std::vector<std::string>{"Zed", "ab", "abc", "adam", "zoe", "\xC3\xA9mile"}));
}

TEST(VXGroupTest, MembershipIsExactAndIdempotent) {
  VXGroup group;
  group.addUser("demo");
  group.addUser("demo");
  EXPECT_EQ(group.getUsers().size(), 1u);
  EXPECT_TRUE(group.hasUser("demo"));
  // No case folding, trimming or prefix matching is done.
  EXPECT_FALSE(group.hasUser("Demo"));
  EXPECT_FALSE(group.hasUser("demo "));
  EXPECT_FALSE(group.hasUser("dem"));

  // Removing a name that differs only in case, or one that is absent, changes nothing.
  group.removeUser("Demo");
  group.removeUser("absent");
  EXPECT_EQ(membersOf(group), (std::vector<std::string>{"demo"}));
  group.removeUser("demo");
  EXPECT_TRUE(group.getUsers().empty());
}

TEST(VXGroupTest, MembershipByUserUsesTheUsersName) {
  VXGroup group;
  auto user = std::make_shared<VXUser>(5, false, "carol", "", "", 0);
  group.addUser(user);
  EXPECT_TRUE(group.hasUser("carol"));
  user->setName("changed");
  EXPECT_TRUE(group.hasUser("carol")) << "the name is copied in";
  // removeUser(user) looks up the user's current name, so the name is restored before removing.
  user->setName("carol");
  group.removeUser(user);
  EXPECT_FALSE(group.hasUser("carol"));
}

TEST(VXGroupTest, UsersAreCopiedOutAndReplacedBySetUsers) {
  VXGroup group;
  group.setUsers({"a", "b"});
  // Changing the returned copy must not reach the group.
  std::set<std::string> copy = group.getUsers();
  copy.insert("c");
  EXPECT_EQ(membersOf(group), (std::vector<std::string>{"a", "b"}));
  // setUsers replaces the whole set instead of merging into it.
  group.setUsers({"x"});
  EXPECT_EQ(membersOf(group), (std::vector<std::string>{"x"}));
}

TEST(VXGroupTest, EqualityComparesEveryField) {
  const VXGroup base(3, "staff", "text", {"alice", "bob"}, 9);
  // Member order in the initializer does not matter, since both lists become the same set.
  EXPECT_TRUE(base == VXGroup(3, "staff", "text", {"bob", "alice"}, 9));
  EXPECT_FALSE(base != VXGroup(3, "staff", "text", {"bob", "alice"}, 9));
  // Each following case changes one field, lastUpdated first.
  EXPECT_TRUE(base != VXGroup(3, "staff", "text", {"alice", "bob"}, 10));
  EXPECT_TRUE(base != VXGroup(4, "staff", "text", {"alice", "bob"}, 9));
  EXPECT_TRUE(base != VXGroup(3, "Staff", "text", {"alice", "bob"}, 9));
  EXPECT_TRUE(base != VXGroup(3, "staff", "", {"alice", "bob"}, 9));
  EXPECT_TRUE(base != VXGroup(3, "staff", "text", {"alice"}, 9));
  EXPECT_TRUE(base != VXGroup(3, "staff", "text", {"alice", "carol"}, 9));
}

}  // namespace
}  // namespace user
}  // namespace kelvora
