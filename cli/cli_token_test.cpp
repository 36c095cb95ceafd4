/*
 * Tests token decoding, the two environment name mappers and the ignored-option warning against
 * exact texts. Decoding runs as a parameterized suite over TokenCase rows, each naming its own
 * test and giving either the expected fields or the one expected error line. The mapper and
 * warning tests loop over tables and tag each failed expectation with its input.
 */
#include "cli/cli_token.h"

#include <sstream>

#include <gtest/gtest.h>

#include "common/base64.h"

namespace {

const std::string kDamaged = "Cannot decode token! Damaged or miss-formed token!\n";

// One decoding row; failure rows fill the field members with "", 0 and "", which are never
// checked.
struct TokenCase {
  const char* name;
  std::string token;
  // Expected on success:
  std::string server;
  uint16_t port;
  std::string session;
  // Expected on failure (empty for success): the line on the error stream.
  std::string error;
};

std::string encoded(const std::string& text) {
  return base64Encode(text);
}

class DecodeCliToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(DecodeCliToken, GivesFieldsOrItsMessage) {
  const TokenCase& c = GetParam();
  std::ostringstream errors;
  const std::optional<CliToken> token = decodeCliToken(c.token, errors);
  EXPECT_EQ(c.error, errors.str());
  // An empty error selects the success branch, so a success row also demands that nothing at all
  // was written to the stream, and a failure row demands no value besides its exact line.
  if (c.error.empty()) {
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(c.server, token->server);
    EXPECT_EQ(c.port, token->port);
    EXPECT_EQ(c.session, token->session);
  } else {
    EXPECT_FALSE(token.has_value());
  }
}

// The text after "Error was: " is the message of base64Decode's exception, so this row ties the
// tests to that library wording.
const std::string kNotBase64 =
    "Cannot decode token! Error was: attempt to decode a value not in base64 char set\n";

// The last argument names each test after its row, so every name must be unique and usable as a
// test name; the port rows cover both bounds, values past 16 bits, past int and past 64 bits,
// signs, blanks and junk.
INSTANTIATE_TEST_SUITE_P(
    Tokens, DecodeCliToken,
    ::testing::Values(
        TokenCase{"Plain", encoded("srv:443:session"), "srv", 443, "session", ""},
        TokenCase{"OtherPort", encoded("10.0.0.1:8443:abc"), "10.0.0.1", 8443, "abc", ""},
        TokenCase{"HighestPort", encoded("srv:65535:s"), "srv", 65535, "s", ""},
        TokenCase{"LowestPort", encoded("srv:1:s"), "srv", 1, "s", ""},
        TokenCase{"LeadingZeros", encoded("srv:08443:s"), "srv", 8443, "s", ""},
        TokenCase{"EmptySession", encoded("srv:443:"), "srv", 443, "", ""},
        TokenCase{"EmptyServer", encoded(":443:s"), "", 443, "s", ""},
        TokenCase{"BlanksKept", encoded(" srv :443: s "), " srv ", 443, " s ", ""},
        TokenCase{"Unpadded", "c3J2OjQ0MzpzZXNzaW9u", "srv", 443, "session", ""},
        TokenCase{"TwoFields", encoded("srv:443"), "", 0, "", kDamaged},
        TokenCase{"FourFields", encoded("srv:443:ses:sion"), "", 0, "", kDamaged},
        TokenCase{"Empty", "", "", 0, "", kDamaged},
        TokenCase{"NoSeparator", encoded("srv443session"), "", 0, "", kDamaged},
        TokenCase{"PortZero", encoded("srv:0:s"), "", 0, "", kDamaged},
        TokenCase{"PortTooLarge", encoded("srv:65536:s"), "", 0, "", kDamaged},
        TokenCase{"PortWraps", encoded("srv:70000:s"), "", 0, "", kDamaged},
        TokenCase{"PortBeyondInt", encoded("srv:2147483648:s"), "", 0, "", kDamaged},
        TokenCase{"PortHuge", encoded("srv:99999999999999999999:s"), "", 0, "", kDamaged},
        TokenCase{"PortNegative", encoded("srv:-1:s"), "", 0, "", kDamaged},
        TokenCase{"PortPlus", encoded("srv:+443:s"), "", 0, "", kDamaged},
        TokenCase{"PortLeadingBlank", encoded("srv: 8443:s"), "", 0, "", kDamaged},
        TokenCase{"PortTrailingJunk", encoded("srv:8443abc:s"), "", 0, "", kDamaged},
        TokenCase{"PortLetter", encoded("srv:abc:s"), "", 0, "", kDamaged},
        TokenCase{"PortEmpty", encoded("srv::s"), "", 0, "", kDamaged},
        TokenCase{"TrailingNewline", encoded("srv:443:s") + "\n", "", 0, "", kNotBase64},
        TokenCase{"InnerBlank", "c3J2Oj Q0MzpzZXNzaW9u", "", 0, "", kNotBase64},
        TokenCase{"UrlAlphabet", "c3J2OjQ0Mzp-_w", "", 0, "", kNotBase64}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

// Each mapper knows only its own variable, so the other's name maps to "" as well.
TEST(MapTokenEnvironmentName, OnlyTheExactNamesMap) {
  EXPECT_EQ("token", mapTokenEnvironmentName("VTRX_TOKEN"));
  EXPECT_EQ("cafile", mapCafileEnvironmentName("VTRX_CAFILE"));
  EXPECT_EQ("", mapTokenEnvironmentName("VTRX_CAFILE"));
  EXPECT_EQ("", mapCafileEnvironmentName("VTRX_TOKEN"));
  // Near misses in case, prefix, suffix and a trailing blank, plus the empty name, must all be
  // ignored by both mappers.
  for (const char* other : {"vtrx_token", "VTRX_TOKEN2", "XVTRX_TOKEN", "VTRX_TOKEN ", "TOKEN",
                            "token", "PATH", "", "VTRX_INSECURE", "vtrx_cafile", "VTRX_CAFILE2"}) {
    EXPECT_EQ("", mapTokenEnvironmentName(other)) << other;
    EXPECT_EQ("", mapCafileEnvironmentName(other)) << other;
  }
}

// The warning names the server of each token that decodes; a token that
// does not decode (damaged, a bad port, not base64) is named without one.
TEST(IgnoredTokenOptionWarning, NamesTheServerOfEachToken) {
  const std::string a = encoded("server-a:8443:s1");
  const std::string b = encoded("10.0.0.2:443:s2");
  // Rows cover two decodable tokens, equal servers, an environment token that is not base64 or has
  // port 0, an option token with two fields, an empty option, two undecodable tokens, and an empty
  // environment token, which wins whatever the option holds.
  const struct {
    std::string environment;
    std::string option;
    std::string warning;
  } cases[] = {
      {a, b,
       "WARNING: VTRX_TOKEN (server 'server-a:8443') is used instead of --token "
       "(server '10.0.0.2:443')"},
      {encoded("server-a:8443:other"), a,
       "WARNING: VTRX_TOKEN (server 'server-a:8443') is used instead of --token "
       "(server 'server-a:8443')"},
      {"garbage!", b, "WARNING: VTRX_TOKEN is used instead of --token (server '10.0.0.2:443')"},
      {encoded("server-a:0:s"), b,
       "WARNING: VTRX_TOKEN is used instead of --token (server '10.0.0.2:443')"},
      {a, encoded("server-b:443"),
       "WARNING: VTRX_TOKEN (server 'server-a:8443') is used instead of --token"},
      {a, "", "WARNING: VTRX_TOKEN (server 'server-a:8443') is used instead of --token"},
      {"x y", "-_-_", "WARNING: VTRX_TOKEN is used instead of --token"},
      {"", b, "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token"},
      {"", "garbage!", "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token"},
  };
  // The inputs are streamed with the failure so that a mismatch shows which row it came from.
  for (const auto& c : cases) {
    EXPECT_EQ(c.warning, ignoredTokenOptionWarning(c.environment, c.option))
        << c.environment << " / " << c.option;
  }
}

}  // namespace
