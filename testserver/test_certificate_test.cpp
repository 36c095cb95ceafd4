#include "testserver/test_certificate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

class TestCertificate : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vtrx-certificate-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
};

std::string contents(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(TestCertificate, ThePrivateKeyIsReadableByItsOwnerOnly) {
  const testserver::CertificateFiles files = testserver::writeTestCertificate(folder_);
  struct stat key {};
  ASSERT_EQ(0, lstat(files.keyFile.c_str(), &key));
  EXPECT_TRUE(S_ISREG(key.st_mode));
  EXPECT_EQ(0600u, key.st_mode & 07777);
  EXPECT_EQ(0u, contents(files.keyFile).rfind("-----BEGIN PRIVATE KEY-----", 0));
}

// A link planted under the key's name is replaced, never written through;
// and a folder can be used again.
TEST_F(TestCertificate, ALinkUnderTheKeysNameIsNotFollowed) {
  const std::string victim = folder_ + "/victim";
  std::ofstream(victim) << "untouched";
  ASSERT_EQ(0, symlink(victim.c_str(), (folder_ + "/server-key.pem").c_str()));

  const testserver::CertificateFiles files = testserver::writeTestCertificate(folder_);
  EXPECT_EQ("untouched", contents(victim));
  struct stat key {};
  ASSERT_EQ(0, lstat(files.keyFile.c_str(), &key));
  EXPECT_TRUE(S_ISREG(key.st_mode));
  EXPECT_EQ(0600u, key.st_mode & 07777);

  const std::string first = contents(files.keyFile);
  EXPECT_NO_THROW(testserver::writeTestCertificate(folder_));
  EXPECT_NE(first, contents(files.keyFile)) << "a new key for the new certificate";
}

}  // namespace
