/*
 * Unit tests drive UserDatabase through its public operations and check each Outcome's error
 * number and message, then inspect the state through the test-access methods. Before each test,
 * the fixture's SetUp creates the groups "staff" and "ops" in a fresh database, so every test
 * starts with those two groups and no users. Replies from getUser and getUsers are compared with
 * storedUser, which still holds the password.
 */
#include "testserver/user_database.h"

#include <gtest/gtest.h>

namespace testserver {
namespace {

// Only the name and password are filled in, so the tests rely on addUser assigning the uid.
VXUser user(const std::string& name, const std::string& password = "") {
  VXUser u;
  u.name = name;
  u.password = password;
  return u;
}

VXGroup group(const std::string& name) {
  VXGroup g;
  g.name = name;
  return g;
}

class UserDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database.addGroup(group("staff"));
    database.addGroup(group("ops"));
  }
  UserDatabase database;
  std::vector<std::string> added;
};

TEST_F(UserDatabaseTest, AddUserJoinsOnlyExistingNamedGroups) {
  // The empty name and "nosuch" are skipped, and `added` keeps the request order of the groups
  // that remain.
  Outcome outcome = database.addUser(user("demo1", "pw"), {"staff", "", "nosuch", "ops"}, added);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(added, (std::vector<std::string>{"staff", "ops"}));

  VXUser reply;
  ASSERT_TRUE(database.getUser("demo1", reply).ok());
  // The first assigned uid is 1001 because no user existed before.
  EXPECT_EQ(reply.uid, 1001);
  EXPECT_EQ(reply.groups, (std::vector<std::string>{"staff", "ops"}));
  // The reply marks its groups as set, matching what the service sends.
  EXPECT_TRUE(reply.__isset.groups);
  EXPECT_EQ(reply.password, "") << "replies never carry the password";
  EXPECT_EQ(database.storedUser("demo1")->password, "pw");
  EXPECT_EQ(database.storedGroup("staff")->groupUsers, (std::vector<std::string>{"demo1"}));
}

TEST_F(UserDatabaseTest, MissingAndDuplicateEntriesHaveTheirErrorNumbers) {
  database.addUser(user("demo1"), {}, added);
  VXUser someUser;
  VXGroup someGroup;
  // The array is initialised top to bottom, so the calls run in that order. Every call in it
  // fails, so none changes the state the later rows see. "leave group not joined" holds only
  // because demo1 joins staff after the loop.
  struct Case {
    const char* what;
    Outcome outcome;
    int32_t errorNumber;
    const char* message;
  } cases[] = {
      {"duplicate user", database.addUser(user("demo1"), {}, added), kUserExists,
       "user 'demo1' already exists"},
      {"empty user name", database.addUser(user(""), {}, added), kEmptyName,
       "user name must not be empty"},
      {"duplicate group", database.addGroup(group("staff")), kGroupExists,
       "group 'staff' already exists"},
      {"empty group name", database.addGroup(group("")), kEmptyName,
       "group name must not be empty"},
      {"delete missing user", database.delUser("ghost"), kUserNotFound,
       "user 'ghost' does not exist"},
      {"delete missing group", database.delGroup("ghost"), kGroupNotFound,
       "group 'ghost' does not exist"},
      {"join missing group", database.addUserToGroup("demo1", "ghost"), kGroupNotFound,
       "group 'ghost' does not exist"},
      {"missing user joins", database.addUserToGroup("ghost", "staff"), kUserNotFound,
       "user 'ghost' does not exist"},
      {"leave group not joined", database.removeUserFromGroup("demo1", "staff"), kNotMember,
       "user 'demo1' is not a member of group 'staff'"},
      {"lock missing user", database.enableUser("ghost", false), kUserNotFound,
       "user 'ghost' does not exist"},
      {"password of missing user", database.setUserPassword("ghost", "x"), kUserNotFound,
       "user 'ghost' does not exist"},
      {"get missing user", database.getUser("ghost", someUser), kUserNotFound,
       "user 'ghost' does not exist"},
      {"get missing group", database.getGroup("ghost", someGroup), kGroupNotFound,
       "group 'ghost' does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.errorNumber, c.errorNumber) << c.what;
    EXPECT_EQ(c.outcome.message, c.message) << c.what;
  }
  // The first join succeeds, so the repeated join must report kAlreadyMember.
  database.addUserToGroup("demo1", "staff");
  Outcome twice = database.addUserToGroup("demo1", "staff");
  EXPECT_EQ(twice.errorNumber, kAlreadyMember);
  EXPECT_EQ(twice.message, "user 'demo1' is already a member of group 'staff'");
}

TEST_F(UserDatabaseTest, DeletingKeepsMembershipsConsistent) {
  database.addUser(user("a"), {"staff", "ops"}, added);
  database.addUser(user("b"), {"staff"}, added);
  // Deleting "a" removes it from the member lists of both groups, while "b" stays in staff.
  ASSERT_TRUE(database.delUser("a").ok());
  EXPECT_EQ(database.storedGroup("staff")->groupUsers, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(database.storedGroup("ops")->groupUsers.empty());

  // Deleting staff also clears it from b's group list, and later operations on it report
  // kGroupNotFound.
  ASSERT_TRUE(database.delGroup("staff").ok());
  EXPECT_TRUE(database.storedUser("b")->groups.empty());
  ASSERT_TRUE(database.removeUserFromGroup("b", "staff").errorNumber == kGroupNotFound);
}

TEST_F(UserDatabaseTest, EnableAndPasswordChangeTheStoredUser) {
  database.addUser(user("a", "old"), {}, added);
  ASSERT_TRUE(database.enableUser("a", false).ok());
  EXPECT_TRUE(database.storedUser("a")->disabled);
  ASSERT_TRUE(database.enableUser("a", true).ok());
  EXPECT_FALSE(database.storedUser("a")->disabled);
  ASSERT_TRUE(database.setUserPassword("a", "new pass").ok());
  EXPECT_EQ(database.storedUser("a")->password, "new pass");
  // Setting a password also sets passwordSet.
  EXPECT_TRUE(database.storedUser("a")->passwordSet);
}

TEST_F(UserDatabaseTest, ListsComeInNameOrderAndGivenIdsAreKept) {
  // A given uid of 5000 is kept, and the next assigned uid continues after it: adam gets 5001.
  VXUser withUid = user("zed");
  withUid.uid = 5000;
  database.addUser(withUid, {}, added);
  database.addUser(user("adam"), {}, added);
  std::vector<VXUser> users = database.getUsers();
  ASSERT_EQ(users.size(), 2u);
  // adam comes first although zed was added first, because lists follow name order.
  EXPECT_EQ(users[0].name, "adam");
  EXPECT_EQ(users[0].uid, 5001);
  EXPECT_EQ(users[1].uid, 5000);
  // ops precedes staff although SetUp added staff first.
  EXPECT_EQ(database.groupNames(), (std::vector<std::string>{"ops", "staff"}));
}

// This is a plain test without the fixture, so the database starts with no groups. Names are
// zero-padded to six digits.
TEST(UserDatabaseSeeds, NumberedUsersForLoadMeasurements) {
  UserDatabase database;
  database.seedNumberedUsers(3);
  EXPECT_EQ(database.userNames(),
            (std::vector<std::string>{"user000001", "user000002", "user000003"}));
}

}  // namespace
}  // namespace testserver
