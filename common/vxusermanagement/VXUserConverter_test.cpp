/*
 * Tests VXUserConverter in two groups. Wire conversion is checked on the Thrift structs directly
 * and after a binary-protocol round trip. Property-tree records are checked on the tree layout and
 * on what is read back. LogCapture collects events per logger name, so a test can require the
 * exact level, message, source file and function the converter reports, or require that nothing
 * was logged. Each test builds its own users and trees; the only state they share is the logger's
 * level, which DisabledLevelsLogNothing changes and restores.
 */
#include "common/vxusermanagement/VXUserConverter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TToString.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <boost/property_tree/exceptions.hpp>

#include "test_support/log_capture.h"

namespace kelvora {
namespace user {
namespace {

using test_support::LogCapture;
using test_support::LoggedEvent;

namespace pt = boost::property_tree;
using WireUser = kelvora::thrift::common::VXUser;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

// Writes the wire user in the binary protocol and reads it into a fresh one,
// as the other side of a connection would see it.
WireUser overTheWire(const WireUser& sent) {
  // One buffer serves both sides: read consumes what write appended, so fields left unset by the
  // sender stay unset for the receiver.
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol protocol(buffer);
  sent.write(&protocol);
  WireUser received;
  received.read(&protocol);
  return received;
}

std::shared_ptr<VXUser> sampleUser() {
  // The constructor stores the password text unhashed, so the stored field holds exactly this
  // text.
  return std::make_shared<VXUser>(42, true, "demo", "Demo user", "typed pass\xC3\xA9",
                                  1234567890123);
}

TEST(VXUserConverterTest, ToThriftCopiesFieldsWithoutPassword) {
  const WireUser wire = VXUserConverter::toThrift(sampleUser());
  EXPECT_EQ(wire.uid, 42);
  EXPECT_EQ(wire.lastUpdated, 1234567890123);
  EXPECT_TRUE(wire.disabled);
  EXPECT_EQ(wire.name, "demo");
  EXPECT_EQ(wire.description, "Demo user");
  // toThrift never sets passwordSet, and the password keeps the wire type's default.
  EXPECT_FALSE(wire.passwordSet);
  EXPECT_EQ(wire.password, "");
}

TEST(VXUserConverterTest, ToThriftWithPasswordCarriesTheStoredFieldUnchanged) {
  auto user = sampleUser();
  // The explicit length of 13 keeps the embedded NUL, showing that the stored field is passed on
  // byte for byte and that the user is left unchanged.
  user->setPasswordHash(std::string("with\0nul \xF0\x9F\x94\x91", 13));
  const WireUser wire = VXUserConverter::toThriftWithPassword(user);
  EXPECT_TRUE(wire.passwordSet);
  EXPECT_EQ(wire.password, std::string("with\0nul \xF0\x9F\x94\x91", 13));
  EXPECT_EQ(wire.name, "demo");
  EXPECT_EQ(user->getPassword(), std::string("with\0nul \xF0\x9F\x94\x91", 13));
}

TEST(VXUserConverterTest, GroupListIsSentOnlyWhenNotEmpty) {
  auto user = sampleUser();
  WireUser received = overTheWire(VXUserConverter::toThrift(user));
  EXPECT_FALSE(received.__isset.groups) << "an empty list must leave field 8 out";
  EXPECT_TRUE(received.__isset.name);

  // Order and duplicates must survive the whole trip.
  user->setGroups({"b", "a", "b"});
  const WireUser wire = VXUserConverter::toThrift(user);
  EXPECT_TRUE(wire.__isset.groups);
  received = overTheWire(wire);
  EXPECT_TRUE(received.__isset.groups);
  EXPECT_EQ(received.groups, (std::vector<std::string>{"b", "a", "b"}));
}

TEST(VXUserConverterTest, UidKeepsItsBitsBothWays) {
  struct Case {
    uint32_t model;
    int32_t wire;
  };
  const Case cases[] = {
      {0u, 0}, {1u, 1}, {2147483647u, 2147483647}, {2147483648u, INT32_MIN}, {4294967295u, -1}};
  for (const Case& c : cases) {
    auto user = std::make_shared<VXUser>();
    user->setUid(c.model);
    EXPECT_EQ(VXUserConverter::toThrift(user).uid, c.wire) << c.model;
    WireUser wire;
    wire.__set_uid(c.wire);
    EXPECT_EQ(VXUserConverter::fromThrift(wire)->getUid(), c.model) << c.wire;
  }
}

TEST(VXUserConverterTest, FromThriftCopiesFields) {
  WireUser wire;
  wire.__set_uid(7);
  wire.__set_lastUpdated(-5);
  wire.__set_disabled(true);
  wire.__set_name("n\xC3\xA4me");
  wire.__set_description("desc");
  const auto user = VXUserConverter::fromThrift(wire);
  EXPECT_EQ(user->getUid(), 7u);
  EXPECT_EQ(user->getLastUpdated(), -5);
  EXPECT_TRUE(user->isDisabled());
  EXPECT_EQ(user->getName(), "n\xC3\xA4me");
  EXPECT_EQ(user->getDescription(), "desc");
  // No passwordSet means no password, and no groups were marked set.
  EXPECT_EQ(user->getPassword(), "");
  EXPECT_TRUE(user->getGroups().empty());
}

TEST(VXUserConverterTest, ReceivedPasswordIsKeptAsItsNtHashOnlyWhenSet) {
  WireUser wire;
  wire.__set_password("password");
  // With passwordSet false the text is ignored even though it is present.
  wire.__set_passwordSet(false);
  EXPECT_EQ(VXUserConverter::fromThrift(wire)->getPassword(), "");

  wire.__set_passwordSet(true);
  // The stored value is the 32-digit hex hash, not the received text.
  EXPECT_EQ(VXUserConverter::fromThrift(wire)->getPassword(), "88323d4fbf6258dd0f1e22eb939a2da0");

  // An empty text with passwordSet true is still hashed, so passwordSet and not the text's
  // emptiness decides what is stored.
  wire.__set_password("");
  EXPECT_EQ(VXUserConverter::fromThrift(wire)->getPassword(), "3125188c8daba47d39b6c5ee641c39e7");
}

TEST(VXUserConverterTest, ReceivedGroupsAreTakenOnlyWhenMarkedAsSet) {
  struct Case {
    const char* what;
    std::vector<std::string> groups;
    bool isSet;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"present and empty", {}, true, {}},
      {"names, not marked", {"staff", "admins"}, false, {}},
      {"names, marked", {"staff", "admins", "staff"}, true, {"staff", "admins", "staff"}},
  };
  for (const Case& c : cases) {
    WireUser wire;
    // Assigned directly rather than with __set_groups, so the set flag can be chosen per case.
    wire.groups = c.groups;
    wire.__isset.groups = c.isSet;
    EXPECT_EQ(VXUserConverter::fromThrift(wire)->getGroups(), c.expected) << c.what;
  }
}

TEST(VXUserConverterTest, ListsKeepOrderAndMakeDistinctObjects) {
  std::vector<WireUser> wire(3);
  wire[0].__set_name("first");
  wire[1].__set_name("second");
  wire[2].__set_name("first");
  const VXUserPtrList users = VXUserConverter::fromThriftList(wire);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0]->getName(), "first");
  EXPECT_EQ(users[1]->getName(), "second");
  EXPECT_EQ(users[2]->getName(), "first");
  // Pointers are compared: users with equal names are still separate objects.
  EXPECT_NE(users[0], users[2]);

  const std::vector<WireUser> back = VXUserConverter::toThriftList(users);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].name, "second");
  // Converting back drops passwords, as toThrift does.
  EXPECT_FALSE(back[1].passwordSet);
  // An empty input gives an empty list.
  EXPECT_TRUE(VXUserConverter::fromThriftList({}).empty());
}

// Taking the received users over gives the users that copying gives;
// copying leaves the received list as it was.
TEST(VXUserConverterTest, TakingTheListOverAgreesWithCopyingIt) {
  std::vector<WireUser> wire(4);
  wire[0].__set_uid(-1);
  wire[0].__set_lastUpdated(99);
  wire[0].__set_disabled(true);
  wire[0].__set_name("a name longer than a short string");
  wire[0].__set_description("a description longer than a short string");
  wire[1].__set_passwordSet(true);
  wire[1].__set_password("password");
  wire[2].__set_groups({"b", "a", "b"});
  // Groups without the set flag, so both paths must drop them.
  wire[3].groups = {"not marked"};
  // The text form of each struct is taken before any conversion, so the test can later show that
  // copying left the input untouched.
  std::vector<std::string> sent;
  for (const WireUser& one : wire)
    sent.push_back(apache::thrift::to_string(one));

  const VXUserPtrList copied = VXUserConverter::fromThriftList(wire);
  for (size_t i = 0; i < wire.size(); ++i)
    EXPECT_EQ(apache::thrift::to_string(wire[i]), sent[i]);
  // The moving overload consumes the vector; afterwards it must be empty, which shows it was moved
  // from and not only read.
  const VXUserPtrList taken = VXUserConverter::fromThriftList(std::move(wire));
  EXPECT_TRUE(wire.empty()) << "the received list is used up";
  ASSERT_EQ(taken.size(), copied.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    // operator== ignores groups, so they are compared separately.
    EXPECT_EQ(*taken[i], *copied[i]) << i;
    EXPECT_EQ(taken[i]->getGroups(), copied[i]->getGroups()) << i;
  }
  EXPECT_EQ(copied[0]->getDescription(), "a description longer than a short string");
  EXPECT_EQ(copied[2]->getGroups(), (std::vector<std::string>{"b", "a", "b"}));
}

// Property-tree records.

std::vector<std::string> keysOf(const pt::ptree& node) {
  // Child keys in tree order with duplicates kept, which shows both the layout and repeated "user"
  // entries.
  std::vector<std::string> keys;
  for (const auto& child : node)
    keys.push_back(child.first);
  return keys;
}

// Values are given as text so each case can supply one that fails conversion on read; the extra
// "comment" child must not disturb reading.
pt::ptree userEntry(const std::string& uid, const std::string& disabled,
                    const std::string& lastUpdated) {
  pt::ptree entry;
  entry.put("userID", uid);
  entry.put("name", "demo");
  entry.put("description", "d");
  entry.put("comment", "further children are ignored");
  entry.put("ntlmHash", "h");
  entry.put("disabled", disabled);
  entry.put("lastUpdated", lastUpdated);
  return entry;
}

TEST(VXUserConverterRecordTest, WritesOneEntryPerUserInListOrder) {
  auto first = std::make_shared<VXUser>(4294967295u, true, "first", "one", "hash1", -7);
  auto second = std::make_shared<VXUser>(2, false, "second", "two", "hash2", 8);
  first->setGroups({"staff"});
  pt::ptree tree;
  // skipHashUid 0 matches neither user, so both hashes are written.
  VXUserConverter::toPropertyTree(tree, {first, second}, 0);

  ASSERT_EQ(keysOf(tree), (std::vector<std::string>{"config"}));
  const pt::ptree& users = tree.get_child("config.users");
  EXPECT_EQ(keysOf(tree.get_child("config")), (std::vector<std::string>{"users"}));
  ASSERT_EQ(keysOf(users), (std::vector<std::string>{"user", "user"}));
  const pt::ptree& entry = users.begin()->second;
  // Entries carry only children, no value of their own.
  EXPECT_EQ(entry.data(), "");
  // No groups key is written even though the first user has a group.
  EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"userID", "name", "description", "ntlmHash",
                                                     "disabled", "lastUpdated"}));
  // The unsigned uid is written in full, not as a negative number.
  EXPECT_EQ(entry.get<std::string>("userID"), "4294967295");
  EXPECT_EQ(entry.get<std::string>("name"), "first");
  EXPECT_EQ(entry.get<std::string>("description"), "one");
  EXPECT_EQ(entry.get<std::string>("ntlmHash"), "hash1");
  EXPECT_EQ(entry.get<std::string>("disabled"), "true");
  EXPECT_EQ(entry.get<std::string>("lastUpdated"), "-7");
  EXPECT_EQ(std::next(users.begin())->second.get<std::string>("name"), "second");
  EXPECT_EQ(std::next(users.begin())->second.get<std::string>("disabled"), "false");
}

TEST(VXUserConverterRecordTest, RoundTripKeepsEverythingButGroups) {
  auto user = std::make_shared<VXUser>(4294967295u, true, "d\xC3\xA9mo", "a.b, \"c\"",
                                       "88323d4fbf6258dd0f1e22eb939a2da0", -9000000000);
  user->setGroups({"staff"});
  pt::ptree tree;
  VXUserConverter::userToPropertyTree(tree, user, 0);
  const VXUserPtrList back = VXUserConverter::fromPropertyTree(tree, 0);
  ASSERT_EQ(back.size(), 1u);
  // Equality ignores groups, which the record does not carry.
  EXPECT_TRUE(*back[0] == *user);
  EXPECT_EQ(back[0]->getPassword(), "88323d4fbf6258dd0f1e22eb939a2da0") << "read without hashing";
  EXPECT_TRUE(back[0]->getGroups().empty());
}

TEST(VXUserConverterRecordTest, SkipHashUidLeavesThatUsersHashOut) {
  auto admin = std::make_shared<VXUser>(500, false, "admin", "", "adminhash", 0);
  auto other = std::make_shared<VXUser>(501, false, "other", "", "otherhash", 0);
  pt::ptree tree;
  // The writer blanks only the hash of uid 500; the loop shows the reader's skipHashUid changes
  // nothing.
  VXUserConverter::toPropertyTree(tree, {admin, other}, 500);
  for (uint32_t readerSkip : {0u, 500u, 501u}) {
    const VXUserPtrList back = VXUserConverter::fromPropertyTree(tree, readerSkip);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->getPassword(), "") << readerSkip;
    EXPECT_EQ(back[1]->getPassword(), "otherhash") << readerSkip;
  }
}

TEST(VXUserConverterRecordTest, IncompleteEntryIsDroppedWithAnError) {
  for (const char* key : {"userID", "name", "description", "ntlmHash", "disabled", "lastUpdated"}) {
    pt::ptree incomplete = userEntry("2", "false", "0");
    // Removing any one of the six keys that are read must drop only that entry.
    incomplete.erase(key);
    pt::ptree tree;
    tree.add_child("config.users.user", userEntry("1", "true", "10"));
    tree.add_child("config.users.user", incomplete);
    // disabled given as "0" reads as false, and a negative lastUpdated reads back unchanged.
    tree.add_child("config.users.user", userEntry("3", "0", "-1"));

    LogCapture log("VXUserConverter");
    const VXUserPtrList users = VXUserConverter::fromPropertyTree(tree, 0);
    ASSERT_EQ(users.size(), 2u) << key;
    EXPECT_EQ(users[0]->getUid(), 1u);
    EXPECT_TRUE(users[0]->isDisabled());
    EXPECT_EQ(users[1]->getUid(), 3u);
    EXPECT_FALSE(users[1]->isDisabled());
    EXPECT_EQ(users[1]->getLastUpdated(), -1);
    // Exactly one event for the bad entry; the good entries around it log nothing.
    ASSERT_EQ(log.events().size(), 1u) << key;
    const LoggedEvent& event = log.events()[0];
    EXPECT_EQ(event.logger, "VXUserConverter");
    EXPECT_EQ(event.level, log4cplus::ERROR_LOG_LEVEL);
    EXPECT_EQ(event.message, "Incomplete or miss-formed user entry, ignoring this entry!");
    EXPECT_EQ(event.file, "./common/vxusermanagement/VXUserConverter.cpp");
    EXPECT_EQ(event.line, 93);
    EXPECT_EQ(event.function,
              "static kelvora::user::VXUserPtrList "
              "kelvora::user::VXUserConverter::fromPropertyTree(const "
              "boost::property_tree::ptree&, unsigned int)");
  }
}

TEST(VXUserConverterRecordTest, MissingUsersNodeWarnsAndGivesNoUsers) {
  pt::ptree tree;
  // A config node without users takes the missing-users branch.
  tree.put("config.groups", "");
  LogCapture log("VXUserConverter");
  EXPECT_TRUE(VXUserConverter::fromPropertyTree(tree, 0).empty());
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].level, log4cplus::WARN_LOG_LEVEL);
  EXPECT_EQ(log.events()[0].message, "No 'users' sub-entry found, assuming empty user list!");
  EXPECT_EQ(log.events()[0].line, 100);
  EXPECT_EQ(log.events()[0].file, "./common/vxusermanagement/VXUserConverter.cpp");
}

TEST(VXUserConverterRecordTest, DisabledLevelsLogNothing) {
  log4cplus::Logger logger = log4cplus::Logger::getInstance("VXUserConverter");
  const log4cplus::LogLevel before = logger.getLogLevel();
  // FATAL suppresses both the warning and the error the calls below would log.
  logger.setLogLevel(log4cplus::FATAL_LOG_LEVEL);
  LogCapture log("VXUserConverter");
  pt::ptree tree;
  // An entry with no children misses every key and is skipped.
  tree.add_child("config.users.user", pt::ptree());
  EXPECT_TRUE(VXUserConverter::fromPropertyTree(tree, 0).empty());
  // An empty tree has no config node, so this takes the missing-users branch.
  EXPECT_TRUE(VXUserConverter::fromPropertyTree(pt::ptree(), 0).empty());
  // Restored before the check, so later tests see the logger at its former level.
  logger.setLogLevel(before);
  EXPECT_TRUE(log.events().empty());
}

TEST(VXUserConverterRecordTest, EmptyUsersNodeGivesNoUsersSilently) {
  pt::ptree tree;
  // A users node that exists but has no children gives no event.
  tree.put("config.users", "");
  LogCapture log("VXUserConverter");
  EXPECT_TRUE(VXUserConverter::fromPropertyTree(tree, 0).empty());
  EXPECT_TRUE(log.events().empty());
}

TEST(VXUserConverterRecordTest, EveryChildOfUsersIsReadWhateverItsKey) {
  pt::ptree tree;
  tree.add_child("config.users.user", userEntry("1", "false", "0"));
  // The key is not checked; any child of users counts as a user entry.
  tree.add_child("config.users.somethingElse", userEntry("2", "false", "0"));
  const VXUserPtrList users = VXUserConverter::fromPropertyTree(tree, 0);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1]->getUid(), 2u);
}

TEST(VXUserConverterRecordTest, ValueThatDoesNotConvertEndsTheRead) {
  struct Case {
    const char* uid;
    const char* disabled;
    const char* lastUpdated;
  };
  // Each case breaks one conversion: "maybe" is no bool, "x1" and "4294967296" are no uint32, and
  // "1.5" is no int64.
  const Case cases[] = {{"1", "maybe", "0"},
                        {"x1", "false", "0"},
                        {"4294967296", "false", "0"},
                        {"1", "false", "1.5"}};
  for (const Case& c : cases) {
    pt::ptree tree;
    tree.add_child("config.users.user", userEntry("9", "false", "0"));
    tree.add_child("config.users.user", userEntry(c.uid, c.disabled, c.lastUpdated));
    LogCapture log("VXUserConverter");
    // ptree_bad_data is not caught, so the valid first entry is lost too and nothing is logged.
    EXPECT_THROW(VXUserConverter::fromPropertyTree(tree, 0), pt::ptree_bad_data)
        << c.uid << " " << c.disabled << " " << c.lastUpdated;
    EXPECT_TRUE(log.events().empty());
  }
}

}  // namespace
}  // namespace user
}  // namespace kelvora
