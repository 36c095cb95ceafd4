/*
 * Checks the numeric-address helpers against the forms the resolver reads. Several spellings of
 * one address must give one canonical text, and the unspecified and IPv6 tests must hold for
 * exactly the listed hosts.
 */
#include "common/tls/numeric_address.h"

#include <gtest/gtest.h>

namespace {

TEST(NumericAddress, TheCanonicalAddressIsTheResolversReading) {
  EXPECT_EQ("127.0.0.1", canonicalAddress("0177.0.0.1"));
  EXPECT_EQ("127.0.0.1", canonicalAddress("127.1"));
  EXPECT_EQ("127.0.0.1", canonicalAddress("2130706433"));
  EXPECT_EQ("127.0.0.1", canonicalAddress("127.0.0.1"));
  EXPECT_EQ("::1", canonicalAddress("0:0::1"));
  EXPECT_EQ("0.0.0.0", canonicalAddress("0x0"));
  EXPECT_EQ("::", canonicalAddress("0::0"));
  EXPECT_EQ("", canonicalAddress("localhost"));
  // A name that begins with an address is still a name, because getaddrinfo refuses the whole
  // string.
  EXPECT_EQ("", canonicalAddress("127.0.0.1.example"));
  EXPECT_EQ("", canonicalAddress(""));
}

// The unspecified address in each form the resolver reads; addresses next
// to it, and what is no address, are not it.
TEST(NumericAddress, TheUnspecifiedAddressInEachForm) {
  const struct {
    std::string host;
    bool unspecified;
  } cases[] = {
      {"0", true},
      {"0x0", true},
      {"0.0.0.0", true},
      {"000.0.0.0", true},
      {"0.0", true},
      {"00.0", true},
      {"0.0.0x0", true},
      {"::", true},
      {"0::0", true},
      {"0:0:0:0:0:0:0:0", true},
      {"::ffff:0.0.0.0", true},
      {"::ffff:0:0", true},
      {"127.0.0.1", false},
      {"0.0.0.1", false},
      {"1", false},
      {"0x1", false},
      {"1.0.0.0", false},
      {"::1", false},
      {"::ffff:0.0.0.1", false},
      {"::ffff:127.0.0.1", false},
      {"::fffe:0.0.0.0", false},
      {"localhost", false},
      {"0.0.0.0.example", false},
      {"", false},
  };
  // The host is quoted in the failure message so that an empty host still shows.
  for (const auto& c : cases) {
    EXPECT_EQ(c.unspecified, isUnspecifiedAddress(c.host)) << "'" << c.host << "'";
  }
}

// IPv6 addresses, bare or in a URL's brackets; IPv4 in any form, names and
// a host with a port are none.
TEST(NumericAddress, AnIpv6AddressBareOrInBrackets) {
  // A port after an address, with or without brackets, makes the whole string unreadable as an
  // address. A name in brackets strips to a name, so all of these are false.
  const struct {
    std::string host;
    bool ipv6;
  } cases[] = {
      {"::1", true},
      {"[::1]", true},
      {"::", true},
      {"2001:db8::1", true},
      {"[2001:db8::1]", true},
      {"fe80::1%lo", true},
      {"::ffff:127.0.0.1", true},
      {"127.0.0.1", false},
      {"127.1", false},
      {"localhost", false},
      {"host:443", false},
      {"127.0.0.1:443", false},
      {"[::1]:443", false},
      {"[::1", false},
      {"[]", false},
      {"[localhost]", false},
      {"", false},
  };
  // Each row is checked on its own, and the failing host is named in quotes.
  for (const auto& c : cases) {
    EXPECT_EQ(c.ipv6, isIpv6Address(c.host)) << "'" << c.host << "'";
  }
}

}  // namespace
