/*
 * Checks decodeCliToken and buildSessionToken against a table of tokens. Each case gives either
 * the expected error line or the three fields. Decoded fields must also survive a rebuild and a
 * second decode. Cases marked written must equal what buildSessionToken produces, and
 * fitsInSessionToken must predict whether such a token reads back.
 */
#include "common/session/session_token.h"

#include <sstream>

#include <gtest/gtest.h>

#include "common/text/base64.h"

namespace {

// Each message ends in a newline because decodeCliToken finishes its line with std::endl.
const std::string kDamaged = "Cannot decode token! Damaged or miss-formed token!\n";
// The text after "Error was: " is what the base64 decoder's exception reports for a character
// outside its alphabet.
const std::string kNotBase64 =
    "Cannot decode token! Error was: attempt to decode a value not in base64 char set\n";

// One token read by decodeCliToken. A written token is exactly what
// buildSessionToken writes for the three fields; a token that reads back
// gives the three fields.
struct TokenCase {
  // Used as the generated test name, so each must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::string token;
  std::string server;
  // In cases that neither read back nor are written, the fields stay empty and zero, and the test
  // body never looks at them.
  uint16_t port;
  std::string session;
  bool written;
  // The line on the error stream; empty when the token reads back.
  std::string error;
};

// Shorthand for the case table, so that most tokens appear as their plain text.
std::string encoded(const std::string& text) {
  return base64Encode(text);
}

class SessionTokenRoundTrip : public ::testing::TestWithParam<TokenCase> {};

TEST_P(SessionTokenRoundTrip, BuildsAndReadsBackOrGivesItsMessage) {
  const TokenCase& c = GetParam();
  std::ostringstream errors;
  const std::optional<CliToken> token = decodeCliToken(c.token, errors);
  // Compared even when decoding should succeed, so any stray error text fails the case.
  EXPECT_EQ(c.error, errors.str());
  if (c.error.empty()) {
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(c.server, token->server);
    EXPECT_EQ(c.port, token->port);
    EXPECT_EQ(c.session, token->session);
    // Whatever form the token had, the one built from its fields reads back.
    std::ostringstream rebuiltErrors;
    // Rebuilding from decoded fields normalises forms such as leading zeros or other encodings;
    // the rebuilt token must decode to the same fields.
    const std::optional<CliToken> rebuilt =
        decodeCliToken(buildSessionToken(c.server, c.port, c.session), rebuiltErrors);
    ASSERT_TRUE(rebuilt.has_value()) << rebuiltErrors.str();
    EXPECT_EQ(c.server, rebuilt->server);
    EXPECT_EQ(c.port, rebuilt->port);
    EXPECT_EQ(c.session, rebuilt->session);
  } else {
    EXPECT_FALSE(token.has_value());
  }
  if (c.written) {
    // Only written cases are checked here. LeadingZeros is not one, since its token holds "08443"
    // while buildSessionToken writes "8443". Unpadded is not one, since its text differs from the
    // built token.
    EXPECT_EQ(c.token, buildSessionToken(c.server, c.port, c.session));
    // The ':' check tells beforehand whether a written token reads back.
    EXPECT_EQ(c.error.empty(), fitsInSessionToken(c.server) && fitsInSessionToken(c.session));
  }
}

// ColonsInServer splits into five fields ("", "", "1", "443", "s"), so it is damaged, as
// fitsInSessionToken("::1") predicts. PortWraps is refused at 70000 rather than becoming 4464.
// PortBeyondInt fits an unsigned int yet exceeds 65535. PortHuge makes from_chars itself report
// overflow. PortPlus and PortLeadingBlank fail because from_chars takes no sign or blank.
// TrailingNewline fails in base64 decoding, before any split.
INSTANTIATE_TEST_SUITE_P(
    Tokens, SessionTokenRoundTrip,
    ::testing::Values(
        // Written by the token tool and read back.
        TokenCase{"Plain", encoded("srv:443:session"), "srv", 443, "session", true, ""},
        TokenCase{"OtherPort", encoded("10.0.0.1:8443:abc"), "10.0.0.1", 8443, "abc", true, ""},
        TokenCase{"HighestPort", encoded("srv:65535:s"), "srv", 65535, "s", true, ""},
        TokenCase{"LowestPort", encoded("srv:1:s"), "srv", 1, "s", true, ""},
        TokenCase{"EmptySession", encoded("srv:443:"), "srv", 443, "", true, ""},
        TokenCase{"EmptyServer", encoded(":443:s"), "", 443, "s", true, ""},
        TokenCase{"BlanksKept", encoded(" srv :443: s "), " srv ", 443, " s ", true, ""},
        TokenCase{"NamedServer", "bXlzZXJ2ZXI6NDQzOmFiYw==", "myserver", 443, "abc", true, ""},
        TokenCase{"Base64SpecialsInSession", "MTI3LjAuMC4xOjg0NDM6UzNzczEwbi8rPQ==", "127.0.0.1",
                  8443, "S3ss10n/+=", true, ""},
        TokenCase{"PaddedEmptySession", "c3J2OjE6", "srv", 1, "", true, ""},
        TokenCase{"Utf8Session", "aDo2NTUzNTrDqXTDqQ==", "h", 65535, "\xc3\xa9t\xc3\xa9", true, ""},
        // Other forms that read back.
        TokenCase{"LeadingZeros", encoded("srv:08443:s"), "srv", 8443, "s", false, ""},
        TokenCase{"Unpadded", "c3J2OjQ0MzpzZXNzaW9u", "srv", 443, "session", false, ""},
        // A field holding ':' is written but cannot be read back.
        TokenCase{"FourFields", encoded("srv:443:ses:sion"), "srv", 443, "ses:sion", true,
                  kDamaged},
        TokenCase{"ColonsInServer", encoded("::1:443:s"), "::1", 443, "s", true, kDamaged},
        TokenCase{"ColonsInSession", encoded("srv:443:session:with:colons"), "srv", 443,
                  "session:with:colons", true, kDamaged},
        TokenCase{"ColonAtSessionEnd", encoded("srv:443:end:"), "srv", 443, "end:", true, kDamaged},
        // Damaged tokens.
        TokenCase{"TwoFields", encoded("srv:443"), "", 0, "", false, kDamaged},
        TokenCase{"Empty", "", "", 0, "", false, kDamaged},
        TokenCase{"NoSeparator", encoded("srv443session"), "", 0, "", false, kDamaged},
        TokenCase{"PortZero", encoded("srv:0:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortTooLarge", encoded("srv:65536:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortWraps", encoded("srv:70000:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortBeyondInt", encoded("srv:2147483648:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortHuge", encoded("srv:99999999999999999999:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortNegative", encoded("srv:-1:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortPlus", encoded("srv:+443:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortLeadingBlank", encoded("srv: 8443:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortTrailingJunk", encoded("srv:8443abc:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortLetter", encoded("srv:abc:s"), "", 0, "", false, kDamaged},
        TokenCase{"PortEmpty", encoded("srv::s"), "", 0, "", false, kDamaged},
        // Not base64.
        TokenCase{"TrailingNewline", encoded("srv:443:s") + "\n", "", 0, "", false, kNotBase64},
        TokenCase{"InnerBlank", "c3J2Oj Q0MzpzZXNzaW9u", "", 0, "", false, kNotBase64},
        TokenCase{"UrlAlphabet", "c3J2OjQ0Mzp-_w", "", 0, "", false, kNotBase64}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

}  // namespace
