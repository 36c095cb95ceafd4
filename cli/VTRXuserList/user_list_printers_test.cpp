/*
 * Checks the printers by running each one into a ListingOutput over an ostringstream and comparing
 * the exact text. The user and group helpers pass an empty string and 0 for the constructor
 * arguments the printers do not show. printed returns whatever the lambda wrote. The cases cover
 * the empty line before detailed blocks, the largest uid, empty lists and texts, the header
 * switch, and CSV quoting of commas, quotes, CR and LF.
 */
#include "cli/VTRXuserList/user_list_printers.h"

#include <sstream>

#include <gtest/gtest.h>

using kelvora::user::VXGroup;
using kelvora::user::VXUser;

namespace {

VXUser user(uint32_t uid, bool disabled, std::string name, std::string description,
            std::vector<std::string> groups) {
  VXUser result(uid, disabled, std::move(name), std::move(description), "", 0);
  result.setGroups(std::move(groups));
  return result;
}

VXGroup group(uint32_t gid, std::string name, std::string description,
              std::set<std::string> members) {
  return VXGroup(gid, std::move(name), std::move(description), std::move(members), 0);
}

template <typename Print>
std::string printed(Print print) {
  std::ostringstream out;
  ListingOutput listing(out, false);
  // The comparison relies on every ended line having reached the stream by the time print returns.
  print(listing);
  return out.str();
}

TEST(PrintName, NameAloneOnItsLine) {
  EXPECT_EQ("demo1\n", printed([&](ListingOutput& out) {
              printUserName(out, user(1, false, "demo1", "d", {"a"}));
            }));
  EXPECT_EQ("a,b \"c\"\n", printed([&](ListingOutput& out) {
              printGroupName(out, group(1, "a,b \"c\"", "d", {"x"}));
            }));
}

TEST(PrintUserDetailed, LabelsAndIndentedGroups) {
  // The groups are given as "b", "a" and are expected in that same order, so the user view does no
  // sorting.
  const VXUser demo = user(1001, false, "demo1", "Test user", {"b", "a"});
  EXPECT_EQ(
      "\n"
      "Username:    demo1\n"
      "User-ID:     1001\n"
      "Description: Test user\n"
      "Disabled:    false\n"
      "Groups:      \n"
      "        b\n"
      "        a\n",
      printed([&](ListingOutput& out) { printUserDetailed(out, demo); }));
}

TEST(PrintUserDetailed, NoGroupsAndLargestUid) {
  // 4294967295 is the largest uint32_t and fills all ten digits of appendNumber's buffer.
  const VXUser locked = user(4294967295u, true, "x", "", {});
  EXPECT_EQ(
      "\n"
      "Username:    x\n"
      "User-ID:     4294967295\n"
      "Description: \n"
      "Disabled:    true\n"
      "Groups:      No groups\n",
      printed([&](ListingOutput& out) { printUserDetailed(out, locked); }));
}

TEST(PrintGroupDetailed, MembersSortedAndIndented) {
  // Members come out as Bob, adam, zoe: the std::set orders bytes, and uppercase letters sort
  // before lowercase ones.
  const VXGroup staff = group(100, "staff", "Staff members", {"zoe", "adam", "Bob"});
  EXPECT_EQ(
      "\n"
      "Groupname:   staff\n"
      "Group-ID:    100\n"
      "Description: Staff members\n"
      "Members:     \n"
      "        Bob\n"
      "        adam\n"
      "        zoe\n",
      printed([&](ListingOutput& out) { printGroupDetailed(out, staff); }));
}

TEST(PrintGroupDetailed, NoMembers) {
  EXPECT_EQ(
      "\n"
      "Groupname:   empty\n"
      "Group-ID:    0\n"
      "Description: \n"
      "Members:     No members\n",
      printed([&](ListingOutput& out) { printGroupDetailed(out, group(0, "empty", "", {})); }));
}

TEST(PrintCsv, HeaderOnlyWhenAsked) {
  const VXUser demo = user(1001, false, "demo1", "Test user", {"a", "b"});
  EXPECT_EQ("demo1,1001,\"Test user\",false,a;b\n",
            printed([&](ListingOutput& out) { printUserCsv(out, demo, false); }));
  // With header set to true, the same row follows exactly one extra line.
  EXPECT_EQ("username,userid,description,disabled,groups\ndemo1,1001,\"Test user\",false,a;b\n",
            printed([&](ListingOutput& out) { printUserCsv(out, demo, true); }));
  const VXGroup staff = group(100, "staff", "Staff", {"b", "a"});
  EXPECT_EQ("staff,100,\"Staff\",a;b\n",
            printed([&](ListingOutput& out) { printGroupCsv(out, staff, false); }));
  EXPECT_EQ("groupname,groupid,description,members\nstaff,100,\"Staff\",a;b\n",
            printed([&](ListingOutput& out) { printGroupCsv(out, staff, true); }));
}

TEST(PrintCsv, EmptyListsAndTexts) {
  // An empty group list leaves the row ending in a comma. An empty name in the group case below
  // gives an empty unquoted field, while the empty description still gives "".
  EXPECT_EQ("u,0,\"\",true,\n", printed([&](ListingOutput& out) {
              printUserCsv(out, user(0, true, "u", "", {}), false);
            }));
  EXPECT_EQ(",0,\"\",\n",
            printed([&](ListingOutput& out) { printGroupCsv(out, group(0, "", "", {}), false); }));
}

// Fields that would break a row are quoted; quotes inside are doubled.
TEST(PrintCsv, QuotesFieldsThatNeedIt) {
  // A semicolon inside a name or description does not trigger quoting by itself. A name of two
  // quotes becomes six: the opening quote, each inner quote doubled to make four, and the closing
  // quote.
  const struct {
    const char* name;
    const char* description;
    std::vector<std::string> groups;
    const char* row;
  } cases[] = {
      {"plain", "semi;colon", {"Group 1;x"}, "plain,1,\"semi;colon\",false,Group 1;x\n"},
      {"a,b", "d", {}, "\"a,b\",1,\"d\",false,\n"},
      {"say \"hi\"", "d", {}, "\"say \"\"hi\"\"\",1,\"d\",false,\n"},
      {"u", "a \"quoted\" word", {}, "u,1,\"a \"\"quoted\"\" word\",false,\n"},
      {"\"\"", "\"\"", {}, "\"\"\"\"\"\",1,\"\"\"\"\"\",false,\n"},
      {"u", "two\nlines", {}, "u,1,\"two\nlines\",false,\n"},
      {"u", "comma, inside", {}, "u,1,\"comma, inside\",false,\n"},
      {"cr\r", "d", {}, "\"cr\r\",1,\"d\",false,\n"},
      {"u", "d", {"x,y", "z"}, "u,1,\"d\",false,\"x,y;z\"\n"},
      {"u", "d", {"line\nbreak"}, "u,1,\"d\",false,\"line\nbreak\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.row, printed([&](ListingOutput& out) {
                printUserCsv(out, user(1, false, c.name, c.description, c.groups), false);
              }));
  }
  // A description of one quote becomes four quotes: the opening quote, the doubled quote, and the
  // closing quote. The comma in c,d quotes the whole members field, and the quote in a"b is
  // doubled inside it.
  EXPECT_EQ("\"g,1\",5,\"\"\"\",\"a\"\"b;c,d\"\n", printed([&](ListingOutput& out) {
              printGroupCsv(out, group(5, "g,1", "\"", {"a\"b", "c,d"}), false);
            }));
}

}  // namespace
