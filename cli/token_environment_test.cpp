/*
 * Tests that only the exact variable name maps to the token option, and the warning's wording for
 * tokens that decode, tokens that do not, and an empty environment token. Tokens are built as
 * base64 of colon-separated text. The cases show that port 0, two fields or text that is not
 * base64 counts as undecodable, and that such a token is then named without a server.
 */
#include "cli/token_environment.h"

#include <gtest/gtest.h>

#include "common/text/base64.h"

namespace {

std::string encoded(const std::string& text) {
  return base64Encode(text);
}

TEST(MapTokenEnvironmentName, OnlyTheExactNameMaps) {
  EXPECT_EQ("token", mapTokenEnvironmentName("VTRX_TOKEN"));
  // Covers other case, a suffix, a prefix, a trailing blank, a bare word, the empty name and the
  // cafile variable.
  for (const char* other : {"vtrx_token", "VTRX_TOKEN2", "XVTRX_TOKEN", "VTRX_TOKEN ", "TOKEN",
                            "token", "PATH", "", "VTRX_CAFILE"}) {
    EXPECT_EQ("", mapTokenEnvironmentName(other)) << other;
  }
}

// The warning names the server of each token that decodes; a token that
// does not decode (damaged, a bad port, not base64) is named without one.
TEST(IgnoredTokenOptionWarning, NamesTheServerOfEachToken) {
  const std::string a = encoded("server-a:8443:s1");
  const std::string b = encoded("10.0.0.2:443:s2");
  // The second case names the same server twice although the sessions differ: the warning names
  // servers, not sessions.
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
  // The pair is printed on failure so the failing case can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(c.warning, ignoredTokenOptionWarning(c.environment, c.option))
        << c.environment << " / " << c.option;
  }
}

}  // namespace
