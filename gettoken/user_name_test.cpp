/*
 * Table test of splitUserName: empty sides, two or more backslashes, dots inside names, and a
 * forward slash that is not a separator.
 */
#include "gettoken/user_name.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* userName;
  const char* domain;
  const char* user;
};

TEST(SplitUserName, FollowsTheOneBackslashRule) {
  // In "A\\\\B" two adjacent backslashes split into three parts, "A", "" and "B", so the name
  // stays whole.
  const SplitCase cases[] = {
      {"CORP\\admin", "CORP", "admin"},
      {"\\admin", "", "admin"},
      {"CORP\\", "CORP", ""},
      {"\\", "", ""},
      {"demo1", ".", "demo1"},
      {"", ".", ""},
      {"A\\B\\C", ".", "A\\B\\C"},
      {"A\\\\B", ".", "A\\\\B"},
      {"corp.example\\j.doe", "corp.example", "j.doe"},
      {"CORP/admin", ".", "CORP/admin"},
  };
  for (const SplitCase& c : cases) {
    const DomainUser split = splitUserName(c.userName);
    EXPECT_EQ(split.domain, c.domain) << "user name: " << c.userName;
    EXPECT_EQ(split.user, c.user) << "user name: " << c.userName;
  }
}

}  // namespace
