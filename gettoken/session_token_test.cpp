/*
 * Fixes the exact token text for known inputs and the colon rule.
 */
#include "gettoken/session_token.h"

#include <gtest/gtest.h>

namespace {

// The cases cover ports 1 and 65535, a session holding base64's own symbols /+=, an empty session
// and non-ASCII bytes.
TEST(BuildSessionToken, JoinsTheFieldsAndEncodesThemInBase64) {
  const struct {
    const char* server;
    uint16_t port;
    const char* session;
    const char* token;
  } cases[] = {
      {"myserver", 443, "abc", "bXlzZXJ2ZXI6NDQzOmFiYw=="},
      {"127.0.0.1", 8443, "S3ss10n/+=", "MTI3LjAuMC4xOjg0NDM6UzNzczEwbi8rPQ=="},
      {"srv", 1, "", "c3J2OjE6"},
      {"h", 65535, "\xc3\xa9t\xc3\xa9", "aDo2NTUzNTrDqXTDqQ=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildSessionToken(c.server, c.port, c.session), c.token) << c.server << " " << c.port;
  }
}

// An empty field passes; a colon anywhere in the field, first, middle or last, fails.
TEST(FitsInSessionToken, RefusesAnyColon) {
  EXPECT_TRUE(fitsInSessionToken("myserver"));
  EXPECT_TRUE(fitsInSessionToken(""));
  EXPECT_FALSE(fitsInSessionToken("::1"));
  EXPECT_FALSE(fitsInSessionToken("session:with:colons"));
  EXPECT_FALSE(fitsInSessionToken("end:"));
}

}  // namespace
