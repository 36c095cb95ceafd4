#include "common/tls/peer_verification.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/tls/peer_verification_options.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace po = boost::program_options;
using apache::thrift::transport::TSSLSocketFactory;

namespace {

PeerVerification parse(std::vector<const char*> args) {
  po::options_description options("");
  addPeerVerificationOptions(options);
  args.insert(args.begin(), "program");
  po::variables_map values;
  po::store(po::parse_command_line(static_cast<int>(args.size()), args.data(), options), values);
  po::notify(values);
  return peerVerificationFrom(values);
}

TEST(PeerVerificationOptions, VerifyByDefaultCafileAndInsecure) {
  EXPECT_TRUE(parse({}).verify);
  EXPECT_EQ("", parse({}).caFile);
  EXPECT_EQ("/tmp/ca.pem", parse({"--cafile", "/tmp/ca.pem"}).caFile);
  EXPECT_TRUE(parse({"--cafile", "/tmp/ca.pem"}).verify);
  EXPECT_FALSE(parse({"--insecure"}).verify);
  EXPECT_FALSE(parse({"--insecure", "--cafile", "/tmp/ca.pem"}).verify);
  EXPECT_THROW(parse({"--insecure=yes"}), po::error);
  EXPECT_THROW(parse({"--cafile"}), po::error);
}

TEST(MapCafileEnvironmentName, OnlyTheExactNameMaps) {
  EXPECT_EQ("cafile", mapCafileEnvironmentName("VTRX_CAFILE"));
  for (const char* other : {"vtrx_cafile", "VTRX_CAFILE2", "XVTRX_CAFILE", "VTRX_CAFILE ", "CAFILE",
                            "cafile", "PATH", "", "VTRX_INSECURE", "VTRX_TOKEN"}) {
    EXPECT_EQ("", mapCafileEnvironmentName(other)) << other;
  }
}

TEST(PeerVerification, NoHandshakeMeansNoCertificateRefusal) {
  EXPECT_EQ(TlsRefusal::Kind::kNone,
            certificateRefusal(static_cast<X509_STORE_CTX*>(nullptr), "srv").kind);
}

TEST(PeerVerification, AnEmptyHostMatchesNothing) {
  X509_VERIFY_PARAM* param = X509_VERIFY_PARAM_new();
  EXPECT_FALSE(requireHostName(param, ""));
  EXPECT_FALSE(requireHostName(nullptr, "srv"));
  X509_VERIFY_PARAM_free(param);
}

// The first certificate of the PEM file at path.
X509* readCertificate(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
  if (file)
    fclose(file);
  EXPECT_NE(nullptr, certificate) << path;
  return certificate;
}

// Every certificate of the PEM file at path, in order.
STACK_OF(X509) * readChain(const std::string& path) {
  STACK_OF(X509)* chain = sk_X509_new_null();
  FILE* file = fopen(path.c_str(), "r");
  while (X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr) {
    sk_X509_push(chain, certificate);
  }
  if (file)
    fclose(file);
  EXPECT_LT(0, sk_X509_num(chain)) << path;
  return chain;
}

// Which certificates OpenSSL, set up by requireHostName, accepts for the
// host dialled: each row is a CA and a server certificate made for the test.
class HostNameCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vtrx-host-name-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The verification result for the certificate made for names when host is
  // dialled: X509_V_OK when accepted.
  int verify(const testserver::CertificateNames& names, const std::string& host,
             testserver::CertificateFlaw flaw = testserver::CertificateFlaw::kNone) {
    int result = X509_V_OK;
    refusal(names, flaw, host, false, &result);
    return result;
  }

  // What the verification refused of the certificates made for names with
  // flaw when host is dialled, as a TLS client verifies a server's chain:
  // trusting their CA, or another one when trustOtherCa; in result, the
  // verification result.
  TlsRefusal refusal(const testserver::CertificateNames& names, testserver::CertificateFlaw flaw,
                     const std::string& host, bool trustOtherCa, int* result = nullptr) {
    const testserver::CertificateFiles files = make(names, flaw);
    X509* ca = readCertificate(trustOtherCa ? make({}, {}).caFile : files.caFile);
    STACK_OF(X509)* chain = readChain(files.chainFile);
    X509* server = sk_X509_shift(chain);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, server, chain);
    X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
    EXPECT_TRUE(requireHostName(X509_STORE_CTX_get0_param(context), host));
    const bool verified = X509_verify_cert(context) == 1;
    if (result != nullptr) {
      *result = verified ? X509_V_OK : X509_STORE_CTX_get_error(context);
    }
    TlsRefusal refused = verified ? TlsRefusal() : certificateRefusal(context, host);
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    X509_free(server);
    sk_X509_pop_free(chain, X509_free);
    X509_free(ca);
    return refused;
  }

 private:
  testserver::CertificateFiles make(const testserver::CertificateNames& names,
                                    testserver::CertificateFlaw flaw) {
    const std::string folder = folder_ + "/" + std::to_string(++made_);
    std::filesystem::create_directory(folder);
    return testserver::writeTestCertificate(folder, names, flaw);
  }

  std::string folder_;
  int made_ = 0;
};

testserver::CertificateNames names(std::vector<std::string> dns, std::vector<std::string> ip,
                                   std::string commonName = "") {
  testserver::CertificateNames made;
  made.dnsNames = std::move(dns);
  made.ipAddresses = std::move(ip);
  made.commonName = std::move(commonName);
  return made;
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
      {"the name itself", names({"foo.vtrx.test"}, {}), "foo.vtrx.test", ok},
      {"names are not case-sensitive", names({"FOO.vtrx.test"}, {}), "foo.VTRX.test", ok},
      {"a wildcard as the whole leftmost label", names({"*.vtrx.test"}, {}), "foo.vtrx.test", ok},
      {"a wildcard stands for one label only", names({"*.vtrx.test"}, {}), "a.foo.vtrx.test",
       nameMismatch},
      {"a DNS entry for another host, the CN for this one",
       names({"other.vtrx.test"}, {}, "foo.vtrx.test"), "foo.vtrx.test", nameMismatch},
      {"the CN when there is no DNS entry", names({}, {"127.0.0.1"}, "foo.vtrx.test"),
       "foo.vtrx.test", ok},
      {"a wildcard in a middle label", names({"a.*.test"}, {}), "a.b.test", nameMismatch},
      {"a partial wildcard", names({"f*.vtrx.test"}, {}), "foo.vtrx.test", nameMismatch},
      {"a bare wildcard", names({"*"}, {}), "foo.vtrx.test", nameMismatch},
      {"a wildcard over a top-level domain", names({"*.test"}, {}), "x.test", nameMismatch},
      {"another name", names({"localhost"}, {}), "vtrx.test", nameMismatch},
      {"an address as an IP entry", names({"other.example"}, {"127.0.0.1"}), "127.0.0.1", ok},
      {"an address as a DNS entry", names({"127.0.0.1"}, {}), "127.0.0.1", addressMismatch},
      {"an address as the CN", names({}, {}, "127.0.0.1"), "127.0.0.1", addressMismatch},
      {"another address", names({}, {"127.0.0.1"}), "127.0.0.2", addressMismatch},
      {"an address entry does not name its host", names({"other.example"}, {"127.0.0.1"}),
       "localhost", nameMismatch},
      {"an IPv6 address", names({}, {"::1"}), "::1", ok},
      {"an IPv6 address written out", names({}, {"::1"}), "0:0:0:0:0:0:0:1", ok},
      // An address in a form of inet_aton's is the one the resolver reads,
      // and so the one connected to.
      {"a leading zero is octal", names({}, {"127.0.0.1"}), "0177.0.0.1", ok},
      {"a leading zero is not decimal", names({}, {"177.0.0.1"}), "0177.0.0.1", addressMismatch},
      {"two parts", names({}, {"127.0.0.1"}), "127.1", ok},
      {"two parts for another address", names({}, {"127.0.0.2"}), "127.1", addressMismatch},
      {"one number", names({}, {"127.0.0.1"}), "2130706433", ok},
      {"a hexadecimal part", names({}, {"127.0.0.1"}), "0x7f.0.0.1", ok},
      {"one number is no DNS entry", names({"2130706433"}, {}), "2130706433", addressMismatch},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.result, verify(row.names, row.host))
        << row.what << " (dialled " << row.host << ")";
  }
}

// What the verification refused of a chain, as the words after it need it:
// whether the chain reaches no trusted issuer, and the issuer where it
// stops when neither trusted nor sent; or which certificate is outside its
// validity and until or from when (the flaws' fixed dates).
TEST_F(HostNameCheck, AChainIsRefusedForWhatIsWrongWithIt) {
  using Chain = TlsRefusal::Chain;
  using Flaw = testserver::CertificateFlaw;
  const std::string issuerNotFound = "unable to get local issuer certificate";
  const struct Row {
    const char* what;
    Flaw flaw;
    bool trustOtherCa;
    std::string reason;
    Chain chain;
    std::string issuer;
    std::string validity;
    std::string unsentIssuer;
  } rows[] = {
      {"the server's expired", Flaw::kServerExpired, false, "certificate has expired",
       Chain::kExpired, "", "2021-02-03 04:05:06 UTC", ""},
      {"the server's not yet valid", Flaw::kServerNotYetValid, false,
       "certificate is not yet valid", Chain::kNotYetValid, "", "2097-06-05 04:03:02 UTC", ""},
      {"the CA's expired", Flaw::kCaExpired, false, "certificate has expired", Chain::kExpired,
       "CN=VTRX test server CA", "2022-07-08 09:10:11 UTC", ""},
      {"for clients only", Flaw::kServerForClientsOnly, false, "unsuitable certificate purpose",
       Chain::kOther, "", "", ""},
      {"another CA trusted", Flaw::kNone, true, "self-signed certificate in certificate chain",
       Chain::kNoTrustedIssuer, "", "", ""},
      {"self-signed", Flaw::kSelfSigned, false, "self-signed certificate", Chain::kNoTrustedIssuer,
       "", "", ""},
      // An issuer that is not trusted comes first.
      {"expired, by another CA", Flaw::kServerExpired, true,
       "self-signed certificate in certificate chain", Chain::kNoTrustedIssuer, "", "", ""},
      {"the intermediate not sent", Flaw::kIntermediateNotSent, false, issuerNotFound,
       Chain::kNoTrustedIssuer, "", "", "CN=VTRX test intermediate CA"},
      {"the intermediate not sent, another CA trusted", Flaw::kIntermediateNotSent, true,
       issuerNotFound, Chain::kNoTrustedIssuer, "", "", "CN=VTRX test intermediate CA"},
      // The chain stops at the CA that issued the intermediate.
      {"the intermediate sent, another CA trusted", Flaw::kIntermediateSent, true, issuerNotFound,
       Chain::kNoTrustedIssuer, "", "", "CN=VTRX test server CA"},
  };
  for (const Row& row : rows) {
    const TlsRefusal refused = refusal({}, row.flaw, "localhost", row.trustOtherCa);
    EXPECT_EQ(TlsRefusal::Kind::kCertificate, refused.kind) << row.what;
    EXPECT_EQ(row.reason, refused.reason) << row.what;
    EXPECT_EQ(row.chain, refused.chain) << row.what;
    EXPECT_EQ(row.issuer, refused.issuer) << row.what;
    EXPECT_EQ(row.validity, refused.validity) << row.what;
    EXPECT_EQ(row.unsentIssuer, refused.unsentIssuer) << row.what;
  }
}

TEST_F(HostNameCheck, AChainWithItsIntermediateVerifies) {
  EXPECT_EQ(X509_V_OK, verify({}, "localhost", testserver::CertificateFlaw::kIntermediateSent));
}

// A certificate not issued for the host: the host as dialled, and the
// address it was read as when it is written otherwise.
TEST_F(HostNameCheck, ANameRefusalKeepsTheHostAsDialled) {
  const struct Row {
    std::string host;
    std::string address;
  } rows[] = {
      {"0177.0.0.1", "127.0.0.1"}, {"2130706433", "127.0.0.1"}, {"177.0.0.1", ""},
      {"0:0::177", "::177"},       {"other.vtrx.test", ""},
  };
  for (const Row& row : rows) {
    const TlsRefusal refused = refusal(names({"localhost"}, {"10.0.0.1"}),
                                       testserver::CertificateFlaw::kNone, row.host, false);
    EXPECT_EQ(TlsRefusal::Kind::kCertificateName, refused.kind) << row.host;
    EXPECT_EQ(row.host, refused.reason);
    EXPECT_EQ(row.address, refused.address) << row.host;
  }
}

// ... and the names the certificate was issued for, as the check read
// them: its DNS and IP entries in order, its common name without a DNS
// entry; the first three, and how many.
TEST_F(HostNameCheck, ANameRefusalListsTheNamesOfTheCertificate) {
  const struct Row {
    testserver::CertificateNames names;
    std::string host;
    std::vector<std::string> listed;
    size_t count;
  } rows[] = {
      {names({"vtrx.example.org"}, {}), "localhost", {"vtrx.example.org"}, 1},
      {names({"vtrx.example.org"}, {}), "127.0.0.1", {"vtrx.example.org"}, 1},
      {names({"a.example", "b.example"}, {"10.0.0.1", "0:0::1"}),
       "c.example",
       {"a.example", "b.example", "10.0.0.1"},
       4},
      {names({}, {"177.0.0.1"}), "0177.0.0.1", {"177.0.0.1", "localhost"}, 2},
      {names({}, {"::2"}, "vtrx.example.org"), "::1", {"::2", "vtrx.example.org"}, 2},
  };
  for (const Row& row : rows) {
    const TlsRefusal refused =
        refusal(row.names, testserver::CertificateFlaw::kNone, row.host, false);
    EXPECT_EQ(TlsRefusal::Kind::kCertificateName, refused.kind) << row.host;
    EXPECT_EQ(row.listed, refused.names) << row.host;
    EXPECT_EQ(row.count, refused.nameCount) << row.host;
  }
}

// Of the five errors of a chain that reaches no trusted issuer, only the
// one of an issuer found neither among the trusted certificates nor among
// those the server sent names that issuer; the others keep their words.
TEST(PeerVerification, OnlyAnIssuerFoundNowhereIsNamedWhereTheChainStops) {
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
  } rows[] = {
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "CN=VTRX test server CA"},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, ""},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, ""},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, ""},
      {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, ""},
  };
  for (const Row& row : rows) {
    const TlsRefusal refused = certificateRefusal(row.error, "localhost", server.get(), 0);
    EXPECT_EQ(TlsRefusal::Kind::kCertificate, refused.kind) << row.error;
    EXPECT_EQ(X509_verify_cert_error_string(row.error), refused.reason);
    EXPECT_EQ(TlsRefusal::Chain::kNoTrustedIssuer, refused.chain) << row.error;
    EXPECT_EQ(row.unsentIssuer, refused.unsentIssuer) << row.error;
  }
}

// Without the certificate it concerns, a refusal names what it can.
TEST(PeerVerification, ARefusalWithoutItsCertificateNamesNoneOfIt) {
  TlsRefusal refused = certificateRefusal(X509_V_ERR_HOSTNAME_MISMATCH, "srv", nullptr, 0);
  EXPECT_EQ(TlsRefusal::Kind::kCertificateName, refused.kind);
  EXPECT_EQ(0u, refused.nameCount);
  refused = certificateRefusal(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "srv", nullptr, 0);
  EXPECT_EQ(TlsRefusal::Chain::kNoTrustedIssuer, refused.chain);
  EXPECT_EQ("", refused.unsentIssuer);
  refused = certificateRefusal(X509_V_ERR_CERT_HAS_EXPIRED, "srv", nullptr, 1);
  EXPECT_EQ(TlsRefusal::Chain::kExpired, refused.chain);
  EXPECT_EQ("", refused.validity);
}

class ContextFactory : public TSSLSocketFactory {
 public:
  SSL_CTX* context() { return ctx_->get(); }
};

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
TEST(PeerVerification, ACaFileThatCannotServeSaysWhy) {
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
TEST(PeerVerification, ACaFileIsReadWithinItsBound) {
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

// Whether the certificate chain of the PEM file at chainFile verifies
// against store, as a TLS client verifies a server's.
bool chainVerifies(X509_STORE* store, const std::string& chainFile) {
  STACK_OF(X509)* chain = readChain(chainFile);
  X509* server = sk_X509_shift(chain);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, server, chain);
  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
  const bool verified = X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  X509_free(server);
  sk_X509_pop_free(chain, X509_free);
  return verified;
}

// Sets an environment variable for the life of the object, then unsets it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(PeerVerification, TheSystemStoresFileIsSslCertFileWhenSetElseOpenSslsDefault) {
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
TEST(PeerVerification, TheSystemStoresFileGoesThroughTheLoader) {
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

  ContextFactory factory;
  EXPECT_NO_THROW(requirePeerCertificate(factory, factory.context(), {true, ""}));
  EXPECT_EQ(SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
            SSL_CTX_get_verify_mode(factory.context()));
  for (const PeerVerification& verification : {loaded, systemStore}) {
    EXPECT_NO_THROW(requirePeerCertificate(factory, factory.context(), verification));
    EXPECT_EQ(verification.trustedCertificates.get(), SSL_CTX_get_cert_store(factory.context()));
  }
}

}  // namespace
