/*
 * Tests hexToBytes and bytesToHex. Non-digit pairs are read without throwing, and odd lengths
 * throw a fixed message. Output is lowercase, counts of zero or less give empty text, and all 256
 * bytes round trip.
 */
#include "common/text/hex.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(HexToBytes, ReadsEachPairAsAHexNumber) {
  struct Case {
    std::string hex;
    std::string bytes;
  } const cases[] = {
      {"", ""},
      {"616263", "abc"},
      {"0A0a", "\x0A\x0A"},
      {"00ff7F", "\0\xFF\x7F"s},
      // Pairs that are not two hex digits never throw; each pair on its own.
      {"7g", "\x07"},
      {"zz", "\0"s},
      {"zz41", "\0A"s},
      {"-1", "\xFF"},
      {" 9", "\x09"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.bytes, hexToBytes(c.hex)) << c.hex;
}

TEST(HexToBytes, OddLengthThrows) {
  // Each length is odd, so the check runs before any pair is read.
  for (const std::string hex : {"a", "abc", "61626"}) {
    try {
      hexToBytes(hex);
      ADD_FAILURE() << "no exception for " << hex;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("String is not valid length ...", e.what());
    }
  }
}

TEST(BytesToHex, TwoLowercaseDigitsPerByte) {
  const unsigned char bytes[] = {'a', 'b', 'c', 0x0A, 0xFF, 0x00, 0xAB};
  EXPECT_EQ("616263", bytesToHex(bytes, 3));
  EXPECT_EQ("0aff00ab", bytesToHex(bytes + 3, 4));
  EXPECT_EQ("", bytesToHex(bytes, 0));
  EXPECT_EQ("", bytesToHex(bytes, -1));
  // A count of zero returns before data is touched, so a null pointer passes.
  EXPECT_EQ("", bytesToHex(nullptr, 0));
}

TEST(BytesToHex, RoundTripsEveryByteValue) {
  unsigned char all[256];
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<unsigned char>(i);
  const std::string hex = bytesToHex(all, 256);
  // 256 bytes at two digits each give 512 characters.
  ASSERT_EQ(512u, hex.size());
  EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(all), 256), hexToBytes(hex));
}

}  // namespace
