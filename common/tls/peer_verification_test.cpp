#include "common/tls/peer_verification.h"

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <optional>
#include <string>

#include "common/tls/peer_verification_options.h"
#include "test_support/chain_verification.h"
#include "test_support/scoped_variable.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace {

using test_support::certificateNames;
using test_support::chainVerifies;
using test_support::ContextFactory;
using test_support::ScopedVariable;

// Which certificates OpenSSL, set up by requireHostName, accepts for the
// host dialled: each row is a CA and a server certificate made for the test.
class HostNameCheck : public ::testing::Test {
 protected:
  // The verification result for the certificate made for names when host is
  // dialled: X509_V_OK when accepted.
  int verify(const testserver::CertificateNames& names, const std::string& host,
             testserver::CertificateFlaw flaw = testserver::CertificateFlaw::kNone) {
    return chains_.verify(names, flaw, host).result;
  }

 private:
  test_support::ChainVerification chains_;
};

TEST(PeerVerification, AnEmptyHostMatchesNothing) {
  X509_VERIFY_PARAM* param = X509_VERIFY_PARAM_new();
  EXPECT_FALSE(requireHostName(param, ""));
  EXPECT_FALSE(requireHostName(nullptr, "srv"));
  X509_VERIFY_PARAM_free(param);
}

TEST_F(HostNameCheck, OnlyWhatOpenSslWouldIssueForTheHostIsAccepted) {
  const int ok = X509_V_OK;
  const int nameMismatch = X509_V_ERR_HOSTNAME_MISMATCH;
  const int addressMismatch = X509_V_ERR_IP_ADDRESS_MISMATCH;
  const struct Row {
    const char* what;
    testserver::CertificateNames names;
    std::string host;
    int result;
  } rows[] = {
      {"the name itself", certificateNames({"foo.vtrx.test"}, {}), "foo.vtrx.test", ok},
      {"names are not case-sensitive", certificateNames({"FOO.vtrx.test"}, {}), "foo.VTRX.test",
       ok},
      {"a wildcard as the whole leftmost label", certificateNames({"*.vtrx.test"}, {}),
       "foo.vtrx.test", ok},
      {"a wildcard stands for one label only", certificateNames({"*.vtrx.test"}, {}),
       "a.foo.vtrx.test", nameMismatch},
      {"a DNS entry for another host, the CN for this one",
       certificateNames({"other.vtrx.test"}, {}, "foo.vtrx.test"), "foo.vtrx.test", nameMismatch},
      {"the CN when there is no DNS entry", certificateNames({}, {"127.0.0.1"}, "foo.vtrx.test"),
       "foo.vtrx.test", ok},
      {"a wildcard in a middle label", certificateNames({"a.*.test"}, {}), "a.b.test",
       nameMismatch},
      {"a partial wildcard", certificateNames({"f*.vtrx.test"}, {}), "foo.vtrx.test", nameMismatch},
      {"a bare wildcard", certificateNames({"*"}, {}), "foo.vtrx.test", nameMismatch},
      {"a wildcard over a top-level domain", certificateNames({"*.test"}, {}), "x.test",
       nameMismatch},
      {"another name", certificateNames({"localhost"}, {}), "vtrx.test", nameMismatch},
      {"an address as an IP entry", certificateNames({"other.example"}, {"127.0.0.1"}), "127.0.0.1",
       ok},
      {"an address as a DNS entry", certificateNames({"127.0.0.1"}, {}), "127.0.0.1",
       addressMismatch},
      {"an address as the CN", certificateNames({}, {}, "127.0.0.1"), "127.0.0.1", addressMismatch},
      {"another address", certificateNames({}, {"127.0.0.1"}), "127.0.0.2", addressMismatch},
      {"an address entry does not name its host",
       certificateNames({"other.example"}, {"127.0.0.1"}), "localhost", nameMismatch},
      {"an IPv6 address", certificateNames({}, {"::1"}), "::1", ok},
      {"an IPv6 address written out", certificateNames({}, {"::1"}), "0:0:0:0:0:0:0:1", ok},
      // An address in a form of inet_aton's is the one the resolver reads,
      // and so the one connected to.
      {"a leading zero is octal", certificateNames({}, {"127.0.0.1"}), "0177.0.0.1", ok},
      {"a leading zero is not decimal", certificateNames({}, {"177.0.0.1"}), "0177.0.0.1",
       addressMismatch},
      {"two parts", certificateNames({}, {"127.0.0.1"}), "127.1", ok},
      {"two parts for another address", certificateNames({}, {"127.0.0.2"}), "127.1",
       addressMismatch},
      {"one number", certificateNames({}, {"127.0.0.1"}), "2130706433", ok},
      {"a hexadecimal part", certificateNames({}, {"127.0.0.1"}), "0x7f.0.0.1", ok},
      {"one number is no DNS entry", certificateNames({"2130706433"}, {}), "2130706433",
       addressMismatch},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.result, verify(row.names, row.host))
        << row.what << " (dialled " << row.host << ")";
  }
}

TEST_F(HostNameCheck, AChainWithItsIntermediateVerifies) {
  EXPECT_EQ(X509_V_OK, verify({}, "localhost", testserver::CertificateFlaw::kIntermediateSent));
}

// The trusted certificates are loaded once, by the check before
// connecting, a CA file's or the system store's, and the connection trusts
// what was loaded; an empty --cafile names no file, while an empty
// VTRX_CAFILE leaves the system's store, as when none is set.
TEST(PeerVerification, TheTrustedCertificatesAreLoadedBeforeConnecting) {
  const testserver::TemporaryFolder folder;
  const testserver::CertificateFiles files = testserver::writeTestCertificate(folder.path(), {});
  PeerVerification loaded{true, files.caFile};
  EXPECT_EQ(std::nullopt, loadCaFile(loaded, true));
  ASSERT_NE(nullptr, loaded.trustedCertificates);
  EXPECT_TRUE(chainVerifies(loaded.trustedCertificates.get(), files.chainFile));

  PeerVerification emptyOption{true, ""};
  const std::optional<CaFileProblem> problem = loadCaFile(emptyOption, true);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ("--cafile", problem->setting);
  EXPECT_EQ("", problem->caFile);
  EXPECT_EQ(nullptr, emptyOption.trustedCertificates);

  const ScopedVariable certFile("SSL_CERT_FILE", files.caFile);
  PeerVerification systemStore{true, ""};
  EXPECT_EQ(std::nullopt, loadCaFile(systemStore, false)) << "the system's store";
  ASSERT_NE(nullptr, systemStore.trustedCertificates);
  EXPECT_TRUE(chainVerifies(systemStore.trustedCertificates.get(), files.chainFile));

  // A verification that holds none loads none: it trusts nothing.
  ContextFactory factory;
  requirePeerCertificate(factory, factory.context(), {true, files.caFile});
  EXPECT_EQ(SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
            SSL_CTX_get_verify_mode(factory.context()));
  EXPECT_FALSE(chainVerifies(SSL_CTX_get_cert_store(factory.context()), files.chainFile));
  for (const PeerVerification& verification : {loaded, systemStore}) {
    requirePeerCertificate(factory, factory.context(), verification);
    EXPECT_EQ(verification.trustedCertificates.get(), SSL_CTX_get_cert_store(factory.context()));
  }
}

// An SSL_CERT_FILE that names nothing is skipped, as OpenSSL skips it, and
// kept, to be named after a chain that reaches no trusted issuer; one that
// exists, or a file the variable did not name, is not kept.
TEST(PeerVerification, AnSslCertFileThatDoesNotExistIsKept) {
  const testserver::TemporaryFolder folder;
  const std::string caFile = testserver::writeTestCertificate(folder.path(), {}).caFile;
  const struct {
    std::string named;  // "": SSL_CERT_FILE unset
    std::string kept;
  } cases[] = {
      {folder.path() + "/gone.pem", folder.path() + "/gone.pem"},
      {folder.path() + "/no-folder/gone.pem", folder.path() + "/no-folder/gone.pem"},
      {caFile, ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::optional<ScopedVariable> certFile;
    if (!c.named.empty()) {
      certFile.emplace("SSL_CERT_FILE", c.named);
    }
    PeerVerification verification{true, ""};
    EXPECT_EQ(std::nullopt, loadCaFile(verification, false)) << c.named;
    EXPECT_NE(nullptr, verification.trustedCertificates) << c.named;
    EXPECT_EQ(c.kept, verification.missingSystemCaFile) << c.named;
  }
}

}  // namespace
