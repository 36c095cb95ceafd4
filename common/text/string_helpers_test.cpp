#include "common/text/string_helpers.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(JoinStrings, PutsTheSeparatorBetweenParts) {
  struct Case {
    std::vector<std::string> parts;
    std::string separator;
    std::string joined;
  } const cases[] = {
      {{}, ",", ""},        {{"a"}, ",", "a"},      {{"a", "b", "c"}, ",", "a,b,c"},
      {{"", ""}, ";", ";"}, {{"a", "b"}, "", "ab"}, {{"x", "y"}, ", ", "x, y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.joined, joinStrings(c.parts, c.separator));
}

// Returns the offset of the match, or -1 for none.
long find(const std::string& haystack, const std::string& needle) {
  const char* at = findSubstring(haystack.data(), haystack.size(), needle.data(), needle.size());
  return at ? at - haystack.data() : -1;
}

TEST(FindSubstring, FindsTheFirstMatch) {
  struct Case {
    std::string haystack;
    std::string needle;
    long at;
  } const cases[] = {
      {"hello world", "world", 6},
      {"hello world", "o", 4},
      {"hello world", "hello world", 0},
      {"hello", "hello world", -1},
      {"hello", "xyz", -1},
      {"aaab", "aab", 1},
      {"abc", "", 0},
      {"", "", -1},
      {"", "a", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.at, find(c.haystack, c.needle)) << c.haystack << " / " << c.needle;
}

// Every byte counts: a NUL inside the needle or the haystack is compared like
// any other byte, not taken as the end of either.
TEST(FindSubstring, ComparesNulBytesLikeAnyOther) {
  struct Case {
    std::string haystack;
    std::string needle;
    long at;
  } const cases[] = {
      {"ab\0cd"s, "b\0c"s, 1}, {"ab\0xy"s, "b\0cd"s, -1}, {"a\0b\0c"s, "\0c"s, 3},
      {"\0\0\0"s, "\0"s, 0},   {"abc"s, "\0"s, -1},       {"x\0y"s, "y"s, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.at, find(c.haystack, c.needle));
}

TEST(FindSubstring, ReadsNothingBeyondTheGivenLength) {
  // The bytes after the length look like a match but are not part of it.
  const char text[] = "abcdef";
  EXPECT_EQ(nullptr, findSubstring(text, 4, "def", 3));
  EXPECT_EQ(nullptr, findSubstring(text, 4, "de", 2));
  EXPECT_EQ(text + 2, findSubstring(text, 4, "cd", 2));
  EXPECT_EQ(nullptr, findSubstring(text, 4, "cd", 3));
}

}  // namespace
