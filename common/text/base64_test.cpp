/*
 * Tests the base64 functions on fixed cases and round trips. Standard output is padded to a
 * multiple of four, and base64url maps the alphabet and drops padding. Decoding pads short or
 * odd-length text and then trims bytes for trailing "=". Characters outside the alphabet raise
 * boost's dataflow_exception with a fixed code and message.
 */
#include "common/text/base64.h"

#include <string>

#include <gtest/gtest.h>
#include <boost/archive/iterators/dataflow_exception.hpp>

namespace {

using boost::archive::iterators::dataflow_exception;
using namespace std::string_literals;

struct Case {
  std::string input;
  std::string expected;
};

TEST(Base64Encode, PadsToAMultipleOfFour) {
  const Case cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {"\xFF", "/w=="},
      {"\xFB\xFF", "+/8="},
      {"\0"s, "AA=="},
      {"srv:443:session"s, "c3J2OjQ0MzpzZXNzaW9u"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, base64Encode(c.input)) << c.input;
}

TEST(Base64Encode, RoundTripsEveryByteValueAtEveryLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    // Counting down from 255 checks every prefix length from 1 to 256, and by the end every byte
    // value has appeared.
    bytes.push_back(static_cast<char>(255 - i));
    const std::string text = base64Encode(bytes);
    ASSERT_EQ(0u, text.size() % 4);
    // Each three bytes give four characters, rounded up: four bytes give 4*((4+2)/3) = 8.
    ASSERT_EQ(4 * ((bytes.size() + 2) / 3), text.size());
    ASSERT_EQ(bytes, base64Decode(text)) << "length " << bytes.size();
    ASSERT_EQ(bytes, base64UrlDecode(base64UrlEncode(bytes)));
  }
}

TEST(Base64UrlEncode, MapsAlphabetAndDropsPadding) {
  const Case cases[] = {
      {"", ""},
      {"a", "YQ"},
      {"ab", "YWI"},
      {"abc", "YWJj"},
      {"\xFB\xFF", "-_8"},
      {"\xFB\xEF\xBE", "----"},
      {"\xFF\xFF\xFF", "____"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, base64UrlEncode(c.input)) << c.input;
}

// Short and odd-length text is padded before decoding; the padding at the
// end removes at most two bytes, and "=" elsewhere decodes as zero bits.
TEST(Base64Decode, PaddingAndTrimming) {
  // "YWJjZ" has odd length, so one "=" is added; six characters give four bytes, and the one "="
  // trims that to "abc". Empty text becomes "====": three zero bytes, trimmed by two to one NUL.
  const Case cases[] = {
      {"YWJj", "abc"},         {"YQ==", "a"},
      {"YWI=", "ab"},          {"YQ", "a"},
      {"YWI", "ab"},           {"YWJjZA", "abcd"},
      {"YWJjZ", "abc"},        {"YWJjZGU", "abcde"},
      {"Y", "\x60"},           {"", "\0"s},
      {"====", "\0"s},         {"YQ===", "a\0"s},
      {"YQ==YQ==", "a\0\0a"s}, {"/w==", "\xFF"},
      {"+/8=", "\xFB\xFF"},    {"c3J2OjQ0MzpzZXNzaW9u", "srv:443:session"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, base64Decode(c.input)) << c.input;
}

TEST(Base64Decode, ThrowsOnCharactersOutsideTheAlphabet) {
  // Whitespace, line ends, the base64url "-" and "_", NUL and high bytes all lie outside the
  // standard alphabet.
  const std::string texts[] = {"YW Jj",  "YWJj\n",  "\nYWJj",  "YWJj\r\n", "-_8=",  "YW_j",
                               "YW\0j"s, "YW\x80j", "YW\xFFj", "YWJ*",     "YWJj.", "\t"};
  for (const std::string& text : texts) {
    try {
      base64Decode(text);
      ADD_FAILURE() << "no exception for " << text;
    } catch (const dataflow_exception& e) {
      EXPECT_EQ(dataflow_exception::invalid_base64_character, e.code);
      EXPECT_STREQ("attempt to decode a value not in base64 char set", e.what());
    }
  }
}

// dataflow_exception derives from std::exception, so a handler for std::exception catches decode
// errors.
TEST(Base64Decode, ErrorIsAStandardException) {
  EXPECT_THROW(base64Decode("a b c d"), std::exception);
}

// "-_8" becomes "+/8=" before decoding, while empty text skips the padding and decodes to one NUL
// as base64Decode does.
TEST(Base64UrlDecode, MapsAlphabetBackAndPads) {
  const Case cases[] = {
      {"YQ", "a"},         {"YWI", "ab"},       {"YWJjZA", "abcd"},
      {"-_8", "\xFB\xFF"}, {"+/8", "\xFB\xFF"}, {"____", "\xFF\xFF\xFF"},
      {"YQ==", "a"},       {"", "\0"s},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, base64UrlDecode(c.input)) << c.input;
}

TEST(Base64UrlDecode, ThrowsOnCharactersOutsideBothAlphabets) {
  EXPECT_THROW(base64UrlDecode("YW Jj"), dataflow_exception);
  EXPECT_THROW(base64UrlDecode("YQ\n"), dataflow_exception);
}

}  // namespace
