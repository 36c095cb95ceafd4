#include "common/tls/certificate_refusal.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support/chain_verification.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace {

using test_support::certificateNames;
using Trusted = test_support::ChainVerification::Trusted;

using Certificate = TlsRefusal::Certificate;

// What the verification found of a chain, as one comparable text: its kind
// and each of its fields.
std::string chainWords(const Certificate::Chain& chain) {
  struct {
    std::string operator()(const Certificate::Other&) { return "other"; }
    std::string operator()(const Certificate::NoTrustedIssuer& stops) {
      return "no trusted issuer, unsent '" + stops.unsentIssuer + "', untrusted '" +
             stops.untrustedIssuer + "', root '" + stops.untrustedRoot + "'";
    }
    std::string operator()(const Certificate::Expired& expired) {
      return "expired, issuer '" + expired.issuer + "', not after '" + expired.notAfter + "'";
    }
    std::string operator()(const Certificate::NotYetValid& early) {
      return "not yet valid, issuer '" + early.issuer + "', not before '" + early.notBefore + "'";
    }
  } words;
  return std::visit(words, chain);
}

// What the verification refused of certificates made for the test, as a
// TLS client verifies a server's chain.
class CertificateRefusal : public ::testing::Test {
 protected:
  // What the verification refused of the certificates made for names with
  // flaw when host is dialled, trusting what trusted says.
  std::optional<TlsRefusal> refusal(const testserver::CertificateNames& names,
                                    testserver::CertificateFlaw flaw, const std::string& host,
                                    Trusted trusted = Trusted::kTheirCa) {
    return chains_.verify(names, flaw, host, trusted).refusal;
  }

 private:
  test_support::ChainVerification chains_;
};

// What the verification refused of a chain, as the words after it need it:
// whether the chain reaches no trusted issuer, and the issuer where it
// stops when neither trusted nor sent, or past a trusted CA when not
// trusted, or the root the server sent where it ends; or which certificate
// is outside its validity and until or from when (the flaws' fixed dates).
TEST_F(CertificateRefusal, AChainIsRefusedForWhatIsWrongWithIt) {
  using Flaw = testserver::CertificateFlaw;
  const std::string issuerNotFound = "unable to get local issuer certificate";
  const std::string issuerNotTrusted = "unable to get issuer certificate";
  const std::string selfSignedInChain = "self-signed certificate in certificate chain";
  const struct Row {
    const char* what;
    Flaw flaw;
    Trusted trusted;
    std::string reason;
    Certificate::Chain chain;
  } rows[] = {
      {"the server's expired", Flaw::kServerExpired, Trusted::kTheirCa, "certificate has expired",
       Certificate::Expired{"", "2021-02-03 04:05:06 UTC"}},
      {"the server's not yet valid", Flaw::kServerNotYetValid, Trusted::kTheirCa,
       "certificate is not yet valid", Certificate::NotYetValid{"", "2097-06-05 04:03:02 UTC"}},
      {"the CA's expired", Flaw::kCaExpired, Trusted::kTheirCa, "certificate has expired",
       Certificate::Expired{"CN=VTRX test server CA", "2022-07-08 09:10:11 UTC"}},
      {"for clients only", Flaw::kServerForClientsOnly, Trusted::kTheirCa,
       "unsuitable certificate purpose", Certificate::Other{}},
      {"another CA trusted", Flaw::kNone, Trusted::kAnotherCa, selfSignedInChain,
       Certificate::NoTrustedIssuer{"", "", "CN=VTRX test server CA"}},
      {"self-signed", Flaw::kSelfSigned, Trusted::kTheirCa, "self-signed certificate",
       Certificate::NoTrustedIssuer{}},
      // An issuer that is not trusted comes first.
      {"expired, by another CA", Flaw::kServerExpired, Trusted::kAnotherCa, selfSignedInChain,
       Certificate::NoTrustedIssuer{"", "", "CN=VTRX test server CA"}},
      {"the intermediate not sent", Flaw::kIntermediateNotSent, Trusted::kTheirCa, issuerNotFound,
       Certificate::NoTrustedIssuer{"CN=VTRX test intermediate CA", "", ""}},
      {"the intermediate not sent, another CA trusted", Flaw::kIntermediateNotSent,
       Trusted::kAnotherCa, issuerNotFound,
       Certificate::NoTrustedIssuer{"CN=VTRX test intermediate CA", "", ""}},
      // The chain stops at the CA that issued the intermediate.
      {"the intermediate sent, another CA trusted", Flaw::kIntermediateSent, Trusted::kAnotherCa,
       issuerNotFound, Certificate::NoTrustedIssuer{"CN=VTRX test server CA", "", ""}},
      // The intermediate is trusted, its issuer, the root, is not: the chain
      // stops past the trusted CA, whether the server sent it or not.
      {"the intermediate sent and trusted alone", Flaw::kIntermediateSent,
       Trusted::kTheirIntermediate, issuerNotTrusted,
       Certificate::NoTrustedIssuer{"", "CN=VTRX test server CA", ""}},
      {"the intermediate not sent, trusted alone", Flaw::kIntermediateNotSent,
       Trusted::kTheirIntermediate, issuerNotTrusted,
       Certificate::NoTrustedIssuer{"", "CN=VTRX test server CA", ""}},
  };
  for (const Row& row : rows) {
    const auto refused = refusal({}, row.flaw, "localhost", row.trusted);
    ASSERT_TRUE(refused) << row.what;
    const auto& certificate = std::get<Certificate>(refused->kind);
    EXPECT_EQ(row.reason, certificate.reason) << row.what;
    EXPECT_EQ(chainWords(row.chain), chainWords(certificate.chain)) << row.what;
  }
}

// A certificate not issued for the host: the host as dialled, and the
// address it was read as when it is written otherwise.
TEST_F(CertificateRefusal, ANameRefusalKeepsTheHostAsDialled) {
  const struct Row {
    std::string host;
    std::string address;
  } rows[] = {
      {"0177.0.0.1", "127.0.0.1"}, {"2130706433", "127.0.0.1"}, {"177.0.0.1", ""},
      {"0:0::177", "::177"},       {"other.vtrx.test", ""},
  };
  for (const Row& row : rows) {
    const auto refused = refusal(certificateNames({"localhost"}, {"10.0.0.1"}),
                                 testserver::CertificateFlaw::kNone, row.host);
    ASSERT_TRUE(refused) << row.host;
    const auto& name = std::get<TlsRefusal::CertificateName>(refused->kind);
    EXPECT_EQ(row.host, name.host);
    EXPECT_EQ(row.address, name.address) << row.host;
  }
}

// ... and the names the certificate was issued for, as the check read
// them: its DNS and IP entries in order, its common name without a DNS
// entry; the first three, and how many.
TEST_F(CertificateRefusal, ANameRefusalListsTheNamesOfTheCertificate) {
  const struct Row {
    testserver::CertificateNames names;
    std::string host;
    std::vector<std::string> listed;
    size_t count;
  } rows[] = {
      {certificateNames({"vtrx.example.org"}, {}), "localhost", {"vtrx.example.org"}, 1},
      {certificateNames({"vtrx.example.org"}, {}), "127.0.0.1", {"vtrx.example.org"}, 1},
      {certificateNames({"a.example", "b.example"}, {"10.0.0.1", "0:0::1"}),
       "c.example",
       {"a.example", "b.example", "10.0.0.1"},
       4},
      {certificateNames({}, {"177.0.0.1"}), "0177.0.0.1", {"177.0.0.1", "localhost"}, 2},
      {certificateNames({}, {"::2"}, "vtrx.example.org"), "::1", {"::2", "vtrx.example.org"}, 2},
  };
  for (const Row& row : rows) {
    const auto refused = refusal(row.names, testserver::CertificateFlaw::kNone, row.host);
    ASSERT_TRUE(refused) << row.host;
    const auto& name = std::get<TlsRefusal::CertificateName>(refused->kind);
    EXPECT_EQ(row.listed, name.names) << row.host;
    EXPECT_EQ(row.count, name.nameCount) << row.host;
  }
}

// Of the five errors of a chain that reaches no trusted issuer, the one of
// an issuer found neither among the trusted certificates nor among those
// the server sent, and the one of a trusted certificate whose issuer is
// not trusted, name that issuer, where the chain stops; the one of a
// self-signed root in the chain names that root (the certificate it
// concerns), where the chain ends; the others keep their words: the
// server's own certificate, self-signed, is the whole chain, and OpenSSL 3
// reaches X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE only for partial
// chains or DANE, which these programs do not allow.
TEST_F(CertificateRefusal, TheIssuerWhereTheChainStopsIsNamedWhereItIsMissing) {
  const testserver::TemporaryFolder folder;
  const std::string chainFile = testserver::writeTestCertificate(folder.path()).chainFile;
  FILE* const file = fopen(chainFile.c_str(), "r");
  ASSERT_NE(nullptr, file);
  const std::unique_ptr<X509, decltype(&X509_free)> server(
      PEM_read_X509(file, nullptr, nullptr, nullptr), X509_free);
  fclose(file);
  ASSERT_NE(nullptr, server);
  const struct Row {
    long error;
    std::string unsentIssuer;
    std::string untrustedIssuer;
    std::string untrustedRoot;
  } rows[] = {
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "CN=VTRX test server CA", "", ""},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "", "CN=VTRX test server CA", ""},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "", "", ""},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "", "", "CN=localhost"},
      {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "", "", ""},
  };
  for (const Row& row : rows) {
    const auto refused = certificateRefusal(row.error, "localhost", server.get(), 0);
    ASSERT_TRUE(refused) << row.error;
    const auto& certificate = std::get<Certificate>(refused->kind);
    EXPECT_EQ(X509_verify_cert_error_string(row.error), certificate.reason);
    const auto& stops = std::get<Certificate::NoTrustedIssuer>(certificate.chain);
    EXPECT_EQ(row.unsentIssuer, stops.unsentIssuer) << row.error;
    EXPECT_EQ(row.untrustedIssuer, stops.untrustedIssuer) << row.error;
    EXPECT_EQ(row.untrustedRoot, stops.untrustedRoot) << row.error;
  }
}

// Without the certificate it concerns, a refusal names what it can.
TEST_F(CertificateRefusal, ARefusalWithoutItsCertificateNamesNoneOfIt) {
  const auto chainOf = [](long error, int depth) {
    return std::get<Certificate>(certificateRefusal(error, "srv", nullptr, depth)->kind).chain;
  };
  const auto name = std::get<TlsRefusal::CertificateName>(
      certificateRefusal(X509_V_ERR_HOSTNAME_MISMATCH, "srv", nullptr, 0)->kind);
  EXPECT_EQ("srv", name.host);
  EXPECT_EQ(0u, name.nameCount);
  EXPECT_EQ(chainWords(Certificate::NoTrustedIssuer{}),
            chainWords(chainOf(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0)));
  EXPECT_EQ(chainWords(Certificate::NoTrustedIssuer{}),
            chainWords(chainOf(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 1)));
  EXPECT_EQ(chainWords(Certificate::NoTrustedIssuer{}),
            chainWords(chainOf(X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, 1)));
  EXPECT_EQ(chainWords(Certificate::Expired{}),
            chainWords(chainOf(X509_V_ERR_CERT_HAS_EXPIRED, 1)));
}

TEST_F(CertificateRefusal, NoHandshakeMeansNoCertificateRefusal) {
  EXPECT_FALSE(certificateRefusal(static_cast<X509_STORE_CTX*>(nullptr), "srv"));
}

}  // namespace
