#include "common/tls/numeric_address.h"

#include <gtest/gtest.h>

namespace {

TEST(NumericAddress, TheCanonicalAddressIsTheResolversReading) {
  EXPECT_EQ("127.0.0.1", canonicalAddress("0177.0.0.1"));
  EXPECT_EQ("127.0.0.1", canonicalAddress("127.1"));
  EXPECT_EQ("127.0.0.1", canonicalAddress("2130706433"));
  EXPECT_EQ("127.0.0.1", canonicalAddress("127.0.0.1"));
  EXPECT_EQ("::1", canonicalAddress("0:0::1"));
  EXPECT_EQ("", canonicalAddress("localhost"));
  EXPECT_EQ("", canonicalAddress("127.0.0.1.example"));
  EXPECT_EQ("", canonicalAddress(""));
}

}  // namespace
