#include "common/tls/trusted_certificates.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/tls/peer_verification.h"
#include "common/tls/peer_verification_options.h"
#include "test_support/chain_verification.h"
#include "test_support/scoped_variable.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace {

using test_support::chainVerifies;
using test_support::ContextFactory;
using test_support::ScopedVariable;

// A file of size bytes that holds none: a hole, no disk.
std::string sparseFile(const std::string& path, off_t size) {
  std::ofstream{path};
  EXPECT_EQ(0, truncate(path.c_str(), size)) << path;
  return path;
}

// Why a CA file gives no certificates: the system's reason when it cannot
// be opened or is a directory, "not a regular file" for what could hold the
// program on opening or reading it (a FIFO without a writer, a device),
// "larger than 16 MB" for what would fill memory, else OpenSSL's, as its
// own file lookup gives them. The connection and a program's check before
// connecting give the same reason; the check names the setting it came
// from.
TEST(TrustedCertificates, ACaFileThatCannotServeSaysWhy) {
  const testserver::TemporaryFolder folder;
  const std::string notPem = folder.path() + "/not-pem.pem";
  std::ofstream(notPem) << "no certificate here\n";
  const std::string badPem = folder.path() + "/bad.pem";
  std::ofstream(badPem) << "-----BEGIN CERTIFICATE-----\n@@@\n-----END CERTIFICATE-----\n";
  const std::string fifo = folder.path() + "/fifo.pem";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string notRegular = "not a regular file (copy the certificates into a file)";
  const struct {
    std::string caFile;
    std::string reason;
  } cases[] = {
      {"/nonexistent/ca.pem", "No such file or directory"},
      {notPem + "/ca.pem", "Not a directory"},
      {folder.path(), "Is a directory"},
      {notPem, "no certificate or crl found"},
      {badPem, "PEM lib"},
      {fifo, notRegular},
      {"/dev/null", notRegular},
      {sparseFile(folder.path() + "/sparse.pem", kTrustedCertificatesBound + 1),
       "larger than 16 MB"},
  };
  ContextFactory factory;
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(nullptr, loadTrustedCertificates(c.caFile, reason));
    EXPECT_EQ(c.reason, reason) << c.caFile;
    try {
      requirePeerCertificate(factory, factory.context(), {true, c.caFile});
      ADD_FAILURE() << "no exception for " << c.caFile;
    } catch (const TrustAnchorError& e) {
      EXPECT_EQ(c.reason, e.what());
    }
    for (const bool fromCommandLine : {true, false}) {
      PeerVerification verification{true, c.caFile};
      const std::optional<CaFileProblem> problem = loadCaFile(verification, fromCommandLine);
      ASSERT_TRUE(problem.has_value()) << c.caFile;
      EXPECT_EQ(fromCommandLine ? "--cafile" : "VTRX_CAFILE", problem->setting);
      EXPECT_EQ(c.caFile, problem->caFile);
      EXPECT_EQ(c.reason, problem->reason);
      EXPECT_EQ(nullptr, verification.trustedCertificates);
    }
    // Not checked when the server's certificate is not.
    PeerVerification insecure{false, c.caFile};
    EXPECT_EQ(std::nullopt, loadCaFile(insecure, true));
    EXPECT_EQ(nullptr, insecure.trustedCertificates);
  }
}

// A CA file is read within its bound: one that holds it exactly is read;
// one larger is refused, by its size before it is read, and by what it
// gives while it is read when its size says less (as of a file that grows,
// or a /proc file, whose size is 0).
TEST(TrustedCertificates, ACaFileIsReadWithinItsBound) {
  const testserver::TemporaryFolder folder;
  const std::string caFile = testserver::writeTestCertificate(folder.path(), {}).caFile;
  const int caSize = static_cast<int>(std::filesystem::file_size(caFile));
  const std::string atBound =
      sparseFile(folder.path() + "/at-bound.pem", kTrustedCertificatesBound);
  const std::string growing = "/proc/self/status";
  struct stat status {};
  ASSERT_EQ(0, stat(growing.c_str(), &status));
  ASSERT_EQ(0, status.st_size) << growing << " reads longer than its size";
  const struct {
    const char* what;
    std::string caFile;
    int bound;
    std::string reason;  // "": loaded
  } cases[] = {
      {"exactly the bound", caFile, caSize, ""},
      {"one byte over the bound", caFile, caSize - 1,
       "larger than " + std::to_string(caSize - 1) + " bytes"},
      {"exactly the default bound", atBound, kTrustedCertificatesBound,
       "no certificate or crl found"},
      {"longer than its size says, within the bound", growing, kTrustedCertificatesBound,
       "no certificate or crl found"},
      {"longer than its size says, over the bound", growing, 100, "larger than 100 bytes"},
  };
  for (const auto& c : cases) {
    std::string reason;
    const std::shared_ptr<X509_STORE> store = loadTrustedCertificates(c.caFile, reason, c.bound);
    EXPECT_EQ(c.reason.empty(), store != nullptr) << c.what;
    EXPECT_EQ(c.reason, reason) << c.what;
  }
}

TEST(TrustedCertificates, TheSystemStoresFileIsSslCertFileWhenSetElseOpenSslsDefault) {
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(X509_get_default_cert_file(), systemCaFile().path);
  EXPECT_FALSE(systemCaFile().fromVariable);
  {
    const ScopedVariable empty("SSL_CERT_FILE", "");
    EXPECT_EQ(X509_get_default_cert_file(), systemCaFile().path);
    EXPECT_FALSE(systemCaFile().fromVariable);
  }
  const ScopedVariable named("SSL_CERT_FILE", "/x/ca.pem");
  EXPECT_EQ("/x/ca.pem", systemCaFile().path);
  EXPECT_TRUE(systemCaFile().fromVariable);
}

// The system store's file goes through the loader of a CA file: one that
// cannot serve is refused with its reason (by the connection, and by a
// program's check before connecting, named after SSL_CERT_FILE); one that
// does not exist is skipped, as OpenSSL skips it. OpenSSL's hashed
// directory (SSL_CERT_DIR) serves beside the file.
TEST(TrustedCertificates, TheSystemStoresFileGoesThroughTheLoader) {
  const testserver::TemporaryFolder folder;
  const std::string serverFolder = folder.path() + "/server";
  const std::string otherFolder = folder.path() + "/other";
  const std::string selfSignedFolder = folder.path() + "/self-signed";
  const std::string hashed = folder.path() + "/hashed";
  const std::string empty = folder.path() + "/empty";
  for (const std::string& made : {serverFolder, otherFolder, selfSignedFolder, hashed, empty}) {
    ASSERT_TRUE(std::filesystem::create_directory(made)) << made;
  }
  const testserver::CertificateFiles files = testserver::writeTestCertificate(serverFolder, {});
  const std::string otherCa = testserver::writeTestCertificate(otherFolder, {}).caFile;
  // A certificate of another subject than the CA's, which the CA's is then
  // sought beside: a CA of the same subject would be found in the file
  // first.
  const std::string otherSubject =
      testserver::writeTestCertificate(selfSignedFolder, {},
                                       testserver::CertificateFlaw::kSelfSigned)
          .chainFile;
  testserver::writeHashedCaCertificate(files.caFile, hashed);
  const std::string fifo = folder.path() + "/fifo.pem";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string notPem = folder.path() + "/not-pem.pem";
  std::ofstream(notPem) << "no certificate here\n";
  const std::string missing = folder.path() + "/missing.pem";

  const struct {
    const char* what;
    std::string file;
    std::string certificateDirectory;
    std::string reason;  // "": loaded
    bool verifies;
  } cases[] = {
      {"a FIFO", fifo, empty, "not a regular file (copy the certificates into a file)", false},
      {"a directory", empty, empty, "Is a directory", false},
      {"over the bound", sparseFile(folder.path() + "/sparse.pem", kTrustedCertificatesBound + 1),
       empty, "larger than 16 MB", false},
      {"no certificate in it", notPem, empty, "no certificate or crl found", false},
      {"the server's CA", files.caFile, empty, "", true},
      {"another CA", otherCa, empty, "", false},
      {"missing", missing, empty, "", false},
      {"missing, the CA in the directory", missing, hashed, "", true},
      {"another certificate, the CA in the directory", otherSubject, hashed, "", true},
  };
  ContextFactory factory;
  for (const auto& c : cases) {
    const ScopedVariable directory("SSL_CERT_DIR", c.certificateDirectory);
    std::string reason;
    const std::shared_ptr<X509_STORE> store = loadSystemTrustStore(c.file, reason);
    EXPECT_EQ(c.reason, reason) << c.what;
    ASSERT_EQ(c.reason.empty(), store != nullptr) << c.what;
    if (store != nullptr) {
      EXPECT_EQ(c.verifies, chainVerifies(store.get(), files.chainFile)) << c.what;
    }

    const ScopedVariable file("SSL_CERT_FILE", c.file);
    PeerVerification verification{true, ""};
    const std::optional<CaFileProblem> problem = loadCaFile(verification, false);
    EXPECT_EQ(c.reason.empty(), verification.trustedCertificates != nullptr) << c.what;
    if (c.reason.empty()) {
      EXPECT_EQ(std::nullopt, problem) << c.what;
      EXPECT_NO_THROW(requirePeerCertificate(factory, factory.context(), {true, ""})) << c.what;
      continue;
    }
    ASSERT_TRUE(problem.has_value()) << c.what;
    EXPECT_EQ("SSL_CERT_FILE", problem->setting);
    EXPECT_EQ(c.file, problem->caFile);
    EXPECT_EQ(c.reason, problem->reason);
    try {
      requirePeerCertificate(factory, factory.context(), {true, ""});
      ADD_FAILURE() << "no exception for " << c.what;
    } catch (const TrustAnchorError& e) {
      EXPECT_EQ(c.reason, e.what());
    }
  }
}

}  // namespace
