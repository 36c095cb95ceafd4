/*
 * Checks both conversion directions against known UTF-16 code units and UTF-8 bytes, including
 * surrogate pairs, a null text, a length-bounded conversion and a round trip. Each result is owned
 * by a unique_ptr with a free() deleter, matching how the converters allocate.
 */
#include "common/vxusermanagement/UnicodeConversion.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace kelvora {
namespace user {
namespace {

// Lets unique_ptr release converter results with free(), as the header requires.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};

// Views the WCHAR buffer as char16_t so it compares directly with u"" literals; this relies on
// WCHAR being a 16-bit unit.
std::u16string unitsOf(const WCHAR* wide, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(wide), length);
}

TEST(UnicodeConversionTest, Utf8BecomesTerminatedUtf16CodeUnits) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"password", u"password"},
      {"\xC3\xA9", u"\u00E9"},                  // é: one code unit
      {"\xE2\x82\xAC", u"\u20AC"},              // €
      {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},  // a surrogate pair
  };
  for (const Case& c : cases) {
    // The start values 99 and false show that the call writes both outputs instead of leaving them
    // untouched.
    size_t length = 99;
    bool ok = false;
    std::unique_ptr<WCHAR, FreeDeleter> wide(convertUTF8toWCHART16(c.utf8, length, ok));
    ASSERT_TRUE(wide) << c.utf8;
    EXPECT_TRUE(ok) << c.utf8;
    EXPECT_EQ(length, c.utf16.size()) << c.utf8;
    EXPECT_EQ(unitsOf(wide.get(), length), c.utf16) << c.utf8;
    // The terminator sits just past length, so length excludes it.
    EXPECT_EQ(wide.get()[length], 0) << c.utf8;
  }
}

TEST(UnicodeConversionTest, NullUtf8TextGivesNullAndStaysOk) {
  size_t length = 7;
  bool ok = false;
  EXPECT_EQ(convertUTF8toWCHART16(nullptr, length, ok), nullptr);
  EXPECT_TRUE(ok);
  // length starts at 7 so that resetting it to 0 can be seen.
  EXPECT_EQ(length, 0u);
}

TEST(UnicodeConversionTest, Utf16BecomesTerminatedUtf8) {
  const std::u16string text = u"\u00E9t\u00E9 \U0001F600";
  bool ok = false;
  std::unique_ptr<char, FreeDeleter> utf8(
      convertWCHART16toUTF8(reinterpret_cast<const WCHAR*>(text.c_str()), text.size(), ok));
  ASSERT_TRUE(utf8);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(utf8.get()), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
}

// Only the first length units are read, so the input need not end at length; length 0 gives an
// empty string that is not null.
TEST(UnicodeConversionTest, Utf16LengthBoundsWhatIsConverted) {
  const std::u16string text = u"abc";
  bool ok = false;
  std::unique_ptr<char, FreeDeleter> two(
      convertWCHART16toUTF8(reinterpret_cast<const WCHAR*>(text.c_str()), 2, ok));
  ASSERT_TRUE(two);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(two.get()), "ab");

  ok = false;
  std::unique_ptr<char, FreeDeleter> none(
      convertWCHART16toUTF8(reinterpret_cast<const WCHAR*>(text.c_str()), 0, ok));
  ASSERT_TRUE(none);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(none.get()), "");
}

TEST(UnicodeConversionTest, RoundTripKeepsTheText) {
  const std::string original =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91";
  size_t length = 0;
  bool ok = false;
  std::unique_ptr<WCHAR, FreeDeleter> wide(convertUTF8toWCHART16(original.c_str(), length, ok));
  ASSERT_TRUE(wide);
  // The length from the first call is passed back in, so the trip converts exactly the units that
  // were produced.
  std::unique_ptr<char, FreeDeleter> back(convertWCHART16toUTF8(wide.get(), length, ok));
  ASSERT_TRUE(back);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(back.get()), original);
}

}  // namespace
}  // namespace user
}  // namespace kelvora
