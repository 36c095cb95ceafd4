/*
 * Tests VXUser's fields, equality and NT hashing, comparing hashes with known values and with an
 * MD4 the test computes separately. Three death tests each run in a fresh process, because what
 * OpenSSL loads stays loaded for the life of the process. The first runs where the legacy module
 * cannot be found, the second hashes before any other OpenSSL use, and the third sets up TLS
 * before hashing. Each child reports through its exit code, and the parent expects code 0.
 */
#include "common/vxusermanagement/VXUser.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include "test_support/log_capture.h"

namespace kelvora {
namespace user {
namespace {

using test_support::LogCapture;

// The exact error text expected from both convert2NTLMHash and setPassword when MD4 cannot be
// fetched.
constexpr char kMd4Unavailable[] =
    "NTOWFv1W failed! MD4 is only supported in openssl 3.x with legacy mode! "
    "Activate legacy mode, otherwise no authentication will work!";

// MD4 of the UTF-16LE bytes of text, computed apart from the code under test:
// in a library context of its own, so the process-wide one is left as found.
std::string independentNtHash(const std::u16string& text) {
  std::string bytes;
  // Each UTF-16 unit goes out low byte first, so U+20AC gives bytes AC then 20.
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  // Without the legacy provider the fetch below fails and an empty string comes back, which the
  // caller's size check turns into a failure.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  EVP_MD* md4 = EVP_MD_fetch(context, "MD4", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string hex;
  if (md4 && EVP_Digest(bytes.data(), bytes.size(), digest, &size, md4, nullptr) == 1) {
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
      // Two lowercase hex digits per byte, so a 16-byte MD4 gives 32 characters.
      std::snprintf(two, sizeof(two), "%02x", digest[i]);
      hex += two;
    }
  }
  // Freed in reverse order of creation.
  EVP_MD_free(md4);
  if (legacy)
    OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(context);
  return hex;
}

TEST(VXUserTest, DefaultUserIsEmpty) {
  const VXUser user;
  EXPECT_EQ(user.getUid(), 0u);
  EXPECT_FALSE(user.isDisabled());
  EXPECT_EQ(user.getName(), "");
  EXPECT_EQ(user.getDescription(), "");
  EXPECT_EQ(user.getPassword(), "");
  EXPECT_EQ(user.getLastUpdated(), 0);
  EXPECT_TRUE(user.getGroups().empty());
}

TEST(VXUserTest, ConstructorAndSetPasswordHashStoreTheTextUnhashed) {
  VXUser user(4294967295u, true, "demo", "Demo user", "s3cr\xC3\xA9t", -12);
  EXPECT_EQ(user.getUid(), 4294967295u);
  EXPECT_TRUE(user.isDisabled());
  EXPECT_EQ(user.getName(), "demo");
  EXPECT_EQ(user.getDescription(), "Demo user");
  EXPECT_EQ(user.getPassword(), "s3cr\xC3\xA9t");
  EXPECT_EQ(user.getLastUpdated(), -12);

  user.setPasswordHash("password");
  EXPECT_EQ(user.getPassword(), "password");
}

TEST(VXUserTest, GroupListIsCopiedOutAndKeepsOrderAndDuplicates) {
  VXUser user;
  user.setGroups({"b", "a", "b"});
  // getGroups returns a copy, and changing it must leave the user's list untouched.
  std::vector<std::string> copy = user.getGroups();
  EXPECT_EQ(copy, (std::vector<std::string>{"b", "a", "b"}));
  copy.push_back("c");
  copy[0] = "x";
  EXPECT_EQ(user.getGroups(), (std::vector<std::string>{"b", "a", "b"}));
}

TEST(VXUserTest, EqualityIgnoresGroupsOnly) {
  const VXUser base(7, false, "demo", "text", "hash", 100);
  // Each copy below changes one field, showing that every field except groups takes part in the
  // comparison.
  VXUser withGroups = base;
  withGroups.setGroups({"staff"});
  EXPECT_TRUE(base == withGroups);
  EXPECT_FALSE(base != withGroups);

  VXUser other = base;
  other.setLastUpdated(101);
  EXPECT_FALSE(base == other);
  EXPECT_TRUE(base != other);
  other = base;
  other.setUid(8);
  EXPECT_NE(base, other);
  other = base;
  other.setDisabled(true);
  EXPECT_NE(base, other);
  other = base;
  // Case matters in names, and a trailing space matters in descriptions.
  other.setName("Demo");
  EXPECT_NE(base, other);
  other = base;
  other.setDescription("text ");
  EXPECT_NE(base, other);
  other = base;
  other.setPasswordHash("hash2");
  EXPECT_NE(base, other);
}

TEST(VXUserTest, NtHashOfKnownPasswords) {
  struct Case {
    std::string password;
    const char* hash;
  };
  const Case cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"password", "88323d4fbf6258dd0f1e22eb939a2da0"},
      // Only the bytes before the first NUL take part.
      {std::string("password\0tail", 13), "88323d4fbf6258dd0f1e22eb939a2da0"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(VXUser::convert2NTLMHash(c.password, &ok), c.hash) << c.password;
    EXPECT_TRUE(ok) << c.password;
    // The default null flag pointer must give the same result.
    EXPECT_EQ(VXUser::convert2NTLMHash(c.password), c.hash) << "without flag: " << c.password;
  }
}

TEST(VXUserTest, NtHashTakesUtf16LittleEndianCodeUnits) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // The cases cover two-, three- and four-byte UTF-8 sequences; the expected hash comes from the
  // u16string, so the conversion under test must produce the same code units.
  const Case cases[] = {
      {"\xC3\xA9", u"\u00E9"},  // é -> E9 00
      {"p\xC3\xA4ssw\xC3\xB6rd", u"p\u00E4ssw\u00F6rd"},
      {"\xE5\xAF\x86\xE7\xA0\x81", u"\u5BC6\u7801"},  // 密码
      {"\xF0\x9F\x94\x91key", u"\U0001F511key"},      // surrogate pair
      {"\xE2\x82\xAC 100", u"\u20AC 100"},
  };
  for (const Case& c : cases) {
    const std::string expected = independentNtHash(c.utf16);
    // An empty reference means MD4 was unavailable to the test itself, and the case stops rather
    // than comparing against nothing.
    ASSERT_EQ(expected.size(), 32u) << "reference MD4 unavailable";
    bool ok = false;
    EXPECT_EQ(VXUser::convert2NTLMHash(c.utf8, &ok), expected) << c.utf8;
    EXPECT_TRUE(ok);
  }
}

TEST(VXUserTest, SetPasswordStoresTheHashAndLogsNothing) {
  LogCapture log("VXUser");
  // The constructor text "typed" must be replaced by the hash.
  VXUser user(1, false, "demo", "", "typed", 0);
  user.setPassword("password");
  EXPECT_EQ(user.getPassword(), "88323d4fbf6258dd0f1e22eb939a2da0");
  EXPECT_TRUE(log.events().empty());
}

// Runs in a fresh process where OpenSSL cannot find its legacy module, so MD4
// is truly unavailable; exits 0 when the failure path behaves.
void hashWithoutMd4() {
  LogCapture log("VXUser");
  bool ok = true;
  // ok starts true so that a call which never writes it would be noticed.
  const std::string hash = VXUser::convert2NTLMHash("password", &ok);
  VXUser user(1, false, "demo", "", "previous", 0);
  // The hash fails again inside setPassword, so three events are expected: one from the direct
  // call above, one from the hash inside setPassword and one from setPassword itself, while the
  // earlier field stays.
  user.setPassword("password");

  const std::string hashFunction =
      "static std::string kelvora::user::VXUser::convert2NTLMHash(const std::string&, bool*)";
  const auto& events = log.events();
  const bool asExpected =
      hash.empty() && !ok && user.getPassword() == "previous" && events.size() == 3 &&
      events[0].level == log4cplus::ERROR_LOG_LEVEL && events[0].message == kMd4Unavailable &&
      events[0].file == "./common/vxusermanagement/VXUser.cpp" && events[0].line == 167 &&
      events[0].function == hashFunction && events[0].logger == "VXUser" && events[1].line == 167 &&
      events[2].level == log4cplus::ERROR_LOG_LEVEL && events[2].message == kMd4Unavailable &&
      events[2].line == 124 &&
      events[2].function == "void kelvora::user::VXUser::setPassword(const std::string&)";
  // The result goes out through the exit code, since EXPECT_EXIT only sees how the child ended.
  std::exit(asExpected ? 0 : 1);
}

TEST(VXUserDeathTest, WithoutMd4HashingFailsLoudlyAndKeepsThePassword) {
  // The threadsafe style starts the test binary anew for the child, so the child's OpenSSL has
  // loaded nothing before the hash.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child inherits this variable, so OpenSSL there cannot locate the legacy module; it is
  // removed afterwards so the parent goes on as before.
  setenv("OPENSSL_MODULES", "/nonexistent/ossl-modules", 1);
  EXPECT_EXIT(hashWithoutMd4(), ::testing::ExitedWithCode(0), "");
  unsetenv("OPENSSL_MODULES");
}

// Runs in a fresh process: the first thing OpenSSL does is the hash, so what
// the hashing loads decides what else is available afterwards.
void hashThenUseTlsAlgorithms() {
  const bool hashed = VXUser::convert2NTLMHash("password") == "88323d4fbf6258dd0f1e22eb939a2da0";
  // Fetched from the default context after hashing, to show the hash left the default algorithms
  // available.
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  EVP_CIPHER* aesGcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
  // The "HIGH" cipher list only succeeds if ciphers of that class are available.
  const bool tlsReady = sha256 && aesGcm && tls && SSL_CTX_set_cipher_list(tls, "HIGH") == 1;
  SSL_CTX_free(tls);
  EVP_CIPHER_free(aesGcm);
  EVP_MD_free(sha256);
  std::exit(hashed && tlsReady ? 0 : 1);
}

TEST(VXUserDeathTest, HashingLeavesTheDefaultAlgorithmsInPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(hashThenUseTlsAlgorithms(), ::testing::ExitedWithCode(0), "");
}

// Runs in a fresh process: TLS is set up first, as a program does before it
// receives users, and the hash must still find MD4 afterwards.
void useTlsThenHash() {
  SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
  const bool tlsReady = tls && SSL_CTX_set_cipher_list(tls, "HIGH") == 1;
  SSL_CTX_free(tls);
  // Runs after a TLS context was created and freed, as a program does before it receives users.
  const bool hashed = VXUser::convert2NTLMHash("password") == "88323d4fbf6258dd0f1e22eb939a2da0";
  std::exit(tlsReady && hashed ? 0 : 1);
}

TEST(VXUserDeathTest, HashingWorksAfterTlsWasSetUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(useTlsThenHash(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace user
}  // namespace kelvora
