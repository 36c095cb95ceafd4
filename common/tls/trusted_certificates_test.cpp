#include "common/tls/trusted_certificates.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "common/tls/peer_verification_options.h"
#include "test_support/chain_verification.h"
#include "test_support/scoped_variable.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace {

using test_support::chainVerifies;
using test_support::ScopedVariable;

// A file of size bytes that holds none: a hole, no disk.
std::string sparseFile(const std::string& path, off_t size) {
  std::ofstream{path};
  EXPECT_EQ(0, truncate(path.c_str(), size)) << path;
  return path;
}

// A key for the certificates and CRLs a test makes.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> testKey() {
  return {EVP_EC_gen("P-256"), EVP_PKEY_free};
}

// A self-signed certificate of subject "CN=<commonName>" and serial, as PEM.
std::string certificatePem(EVP_PKEY* key, const std::string& commonName, long serial) {
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  X509_set_version(certificate.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_NAME* const name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_set_pubkey(certificate.get(), key);
  X509_sign(certificate.get(), key, EVP_sha256());
  const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), certificate.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// A CRL of issuer "CN=<commonName>" with one revoked serial, as PEM.
std::string crlPem(EVP_PKEY* key, const std::string& commonName, long revoked) {
  const std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), X509_CRL_free);
  X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2);
  const std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
  X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_CRL_set_issuer_name(crl.get(), name.get());
  const std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> now(X509_gmtime_adj(nullptr, 0),
                                                                  ASN1_TIME_free);
  X509_CRL_set1_lastUpdate(crl.get(), now.get());
  X509_REVOKED* const entry = X509_REVOKED_new();
  ASN1_INTEGER* const serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, revoked);
  X509_REVOKED_set_serialNumber(entry, serial);
  ASN1_INTEGER_free(serial);
  X509_REVOKED_set_revocationDate(entry, now.get());
  X509_CRL_add0_revoked(crl.get(), entry);
  X509_CRL_sign(crl.get(), key, EVP_sha256());
  const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509_CRL(out.get(), crl.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The PEM text of a certificate as DER.
std::string derOf(const std::string& pem) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate.get(), &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

// The certificate of the PEM text.
std::unique_ptr<X509, decltype(&X509_free)> certificateOf(const std::string& pem) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return {PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free};
}

// The text written to a memory BIO by write.
template <typename Write>
std::string written(Write write) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  write(out.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The certificate of pem as a TRUSTED CERTIFICATE block, trusted for
// server authentication.
std::string trustedPem(const std::string& pem) {
  const auto certificate = certificateOf(pem);
  X509_add1_trust_object(certificate.get(), OBJ_nid2obj(NID_server_auth));
  return written([&](BIO* out) { PEM_write_bio_X509_AUX(out, certificate.get()); });
}

// The certificate of pem encrypted with passPhrase (Proc-Type: 4,ENCRYPTED).
std::string encryptedPem(const std::string& pem, const std::string& passPhrase) {
  const auto certificate = certificateOf(pem);
  return written([&](BIO* out) {
    PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(i2d_X509), PEM_STRING_X509, out,
                       certificate.get(), EVP_aes_128_cbc(),
                       reinterpret_cast<const unsigned char*>(passPhrase.data()),
                       static_cast<int>(passPhrase.size()), nullptr, nullptr);
  });
}

// The certificate of pem in a PKCS #7 bundle (a .p7b file), in DER or PEM.
std::string pkcs7Of(const std::string& pem, bool der) {
  const auto certificate = certificateOf(pem);
  const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> bundle(PKCS7_new(), PKCS7_free);
  PKCS7_set_type(bundle.get(), NID_pkcs7_signed);
  PKCS7_content_new(bundle.get(), NID_pkcs7_data);
  PKCS7_add_certificate(bundle.get(), certificate.get());
  return written([&](BIO* out) {
    der ? i2d_PKCS7_bio(out, bundle.get()) : PEM_write_bio_PKCS7(out, bundle.get());
  });
}

// key as a PRIVATE KEY block.
std::string privateKeyPem(EVP_PKEY* key) {
  return written(
      [&](BIO* out) { PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

std::string described(const TrustFileFault& fault);

// Loads caFile as the programs do and as OpenSSL's own file lookup does
// (X509_STORE_load_file), and expects the same: both refuse it, or both
// trust the same objects, each once, in the same order. Returns how many
// are trusted; -1 when both refuse it.
int expectTrustedAsOpenSslTrustsIt(const std::string& caFile) {
  TrustFileFault fault;
  const std::shared_ptr<X509_STORE> loaded = loadTrustedCertificates(caFile, fault);
  const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> expected(X509_STORE_new(),
                                                                         X509_STORE_free);
  if (X509_STORE_load_file(expected.get(), caFile.c_str()) != 1) {
    ERR_clear_error();
    EXPECT_EQ(nullptr, loaded) << "OpenSSL refuses it";
    return -1;
  }
  EXPECT_NE(nullptr, loaded) << described(fault);
  if (loaded == nullptr) {
    return 0;
  }
  STACK_OF(X509_OBJECT)* const got = X509_STORE_get0_objects(loaded.get());
  STACK_OF(X509_OBJECT)* const want = X509_STORE_get0_objects(expected.get());
  sk_X509_OBJECT_sort(want);
  EXPECT_EQ(sk_X509_OBJECT_num(want), sk_X509_OBJECT_num(got));
  for (int i = 0; i < std::min(sk_X509_OBJECT_num(want), sk_X509_OBJECT_num(got)); ++i) {
    X509_OBJECT* const a = sk_X509_OBJECT_value(got, i);
    X509_OBJECT* const b = sk_X509_OBJECT_value(want, i);
    EXPECT_EQ(X509_OBJECT_get_type(b), X509_OBJECT_get_type(a)) << i;
    if (X509_OBJECT_get_type(a) != X509_OBJECT_get_type(b)) {
      continue;
    }
    if (X509_OBJECT_get_type(b) == X509_LU_X509) {
      EXPECT_EQ(0, X509_cmp(X509_OBJECT_get0_X509(a), X509_OBJECT_get0_X509(b))) << i;
    } else {
      EXPECT_EQ(0, X509_CRL_match(X509_OBJECT_get0_X509_CRL(a), X509_OBJECT_get0_X509_CRL(b))) << i;
    }
  }
  return sk_X509_OBJECT_num(got);
}

std::string writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The number of lines of text, its last one ended.
int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A fault as the tables below write it: the system's or OpenSSL's words,
// else its kind and its bound.
std::string described(const TrustFileFault& fault) {
  namespace fault_of = trust_file_fault;
  if (const auto* unreadable = std::get_if<fault_of::Unreadable>(&fault)) {
    return unreadable->reason;
  }
  if (const auto* tooLarge = std::get_if<fault_of::TooLarge>(&fault)) {
    return "larger than " + std::to_string(tooLarge->bound) + " bytes";
  }
  if (const auto* frame = std::get_if<fault_of::BadFrame>(&fault)) {
    return frame->reason;
  }
  if (const auto* contents = std::get_if<fault_of::Undecodable>(&fault)) {
    return contents->reason;
  }
  // By the order of TrustFileFault's kinds.
  const char* const kinds[] = {"",          "not a regular file",
                               "",          "out of memory",
                               "no PEM",    "DER",
                               "only CRLs", "PKCS #7",
                               "",          "",
                               "empty",     "encrypted",
                               "too costly"};
  return kinds[fault.index()];
}

// A fault as the table of damaged files writes it: a damaged block's
// kind, label, place among the certificates, line and reason, then the
// line that joins two files; else as described().
std::string summary(const TrustFileFault& fault) {
  const auto place = [](const trust_file_fault::BlockPlace& at) {
    return "'" + at.label + "' " + std::to_string(at.certificate) + " line " +
           std::to_string(at.line);
  };
  if (const auto* frame = std::get_if<trust_file_fault::BadFrame>(&fault)) {
    return "frame " + place(frame->place) + ": " + frame->reason +
           (frame->joinedAt == 0 ? "" : ", joined at " + std::to_string(frame->joinedAt));
  }
  if (const auto* contents = std::get_if<trust_file_fault::Undecodable>(&fault)) {
    return "contents " + place(contents->place) + ": " + contents->reason;
  }
  if (const auto* empty = std::get_if<trust_file_fault::EmptyBlock>(&fault)) {
    return "empty " + place(empty->place);
  }
  if (const auto* encrypted = std::get_if<trust_file_fault::Encrypted>(&fault)) {
    return "encrypted " + place(encrypted->place);
  }
  if (const auto* costly = std::get_if<trust_file_fault::TooCostly>(&fault)) {
    return "too costly " + place(costly->place);
  }
  if (const auto* bundle = std::get_if<trust_file_fault::Pkcs7>(&fault)) {
    return bundle->der ? "PKCS #7 in DER" : "PKCS #7 in PEM";
  }
  return described(fault);
}

// Why a CA file gives no certificates: the system's reason when it cannot
// be opened or is a directory, not a regular file for what could hold the
// program on opening or reading it (a FIFO without a writer, a device),
// larger than the bound for what would fill memory, else OpenSSL's, as its
// own file lookup gives them. A program's check before connecting gives
// the same reason and names the setting it came from.
TEST(TrustedCertificates, ACaFileThatCannotServeSaysWhy) {
  const testserver::TemporaryFolder folder;
  const std::string notPem = folder.path() + "/not-pem.pem";
  std::ofstream(notPem) << "no certificate here\n";
  const std::string badPem = folder.path() + "/bad.pem";
  std::ofstream(badPem) << "-----BEGIN CERTIFICATE-----\n@@@\n-----END CERTIFICATE-----\n";
  const std::string fifo = folder.path() + "/fifo.pem";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string notRegular = "not a regular file";
  const struct {
    std::string caFile;
    std::string reason;
  } cases[] = {
      {"/nonexistent/ca.pem", "No such file or directory"},
      {notPem + "/ca.pem", "Not a directory"},
      {folder.path(), "Is a directory"},
      {notPem, "no PEM"},
      {badPem, "bad base64 decode"},
      {fifo, notRegular},
      {"/dev/null", notRegular},
      {sparseFile(folder.path() + "/sparse.pem", kTrustedCertificatesBound + 1),
       "larger than 16000000 bytes"},
  };
  for (const auto& c : cases) {
    TrustFileFault fault;
    EXPECT_EQ(nullptr, loadTrustedCertificates(c.caFile, fault));
    EXPECT_EQ(c.reason, described(fault)) << c.caFile;
    for (const bool fromCommandLine : {true, false}) {
      PeerVerification verification{true, c.caFile};
      const std::optional<CaFileProblem> problem = loadCaFile(verification, fromCommandLine);
      ASSERT_TRUE(problem.has_value()) << c.caFile;
      EXPECT_EQ(fromCommandLine ? "--cafile" : "VTRX_CAFILE", problem->setting);
      EXPECT_EQ(c.caFile, problem->caFile);
      EXPECT_EQ(c.reason, described(problem->fault));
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
      {"exactly the default bound", atBound, kTrustedCertificatesBound, "no PEM"},
      {"longer than its size says, within the bound", growing, kTrustedCertificatesBound, "no PEM"},
      {"longer than its size says, over the bound", growing, 100, "larger than 100 bytes"},
  };
  for (const auto& c : cases) {
    TrustFileFault fault;
    const std::shared_ptr<X509_STORE> store = loadTrustedCertificates(c.caFile, fault, {c.bound});
    EXPECT_EQ(c.reason.empty(), store != nullptr) << c.what;
    EXPECT_EQ(c.reason, described(fault)) << c.what;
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
// cannot serve is refused with its reason (and by a program's check before
// connecting, named after SSL_CERT_FILE); one that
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
      {"a FIFO", fifo, empty, "not a regular file", false},
      {"a directory", empty, empty, "Is a directory", false},
      {"over the bound", sparseFile(folder.path() + "/sparse.pem", kTrustedCertificatesBound + 1),
       empty, "larger than 16000000 bytes", false},
      {"no certificate in it", notPem, empty, "no PEM", false},
      {"the server's CA", files.caFile, empty, "", true},
      {"another CA", otherCa, empty, "", false},
      {"missing", missing, empty, "", false},
      {"missing, the CA in the directory", missing, hashed, "", true},
      {"another certificate, the CA in the directory", otherSubject, hashed, "", true},
  };
  for (const auto& c : cases) {
    const ScopedVariable directory("SSL_CERT_DIR", c.certificateDirectory);
    TrustFileFault fault;
    const std::shared_ptr<X509_STORE> store = loadSystemTrustStore(c.file, fault);
    EXPECT_EQ(c.reason, described(fault)) << c.what;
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
      continue;
    }
    ASSERT_TRUE(problem.has_value()) << c.what;
    EXPECT_EQ("SSL_CERT_FILE", problem->setting);
    EXPECT_EQ(c.file, problem->caFile);
    EXPECT_EQ(c.reason, described(problem->fault));
  }
}

// A file of many certificates and CRLs, some repeated and some sharing a
// name, is trusted as OpenSSL's own file lookup trusts it: the same
// objects, each once, in the same order.
TEST(TrustedCertificates, ABundleIsTrustedAsOpenSslsFileLookupTrustsIt) {
  const testserver::TemporaryFolder folder;
  const auto key = testKey();
  std::string bundle;
  for (long i = 0; i < 300; ++i) {
    // Subjects shared by several, and now and then one repeated whole.
    const std::string certificate = certificatePem(key.get(), "CA " + std::to_string(i % 97), i);
    bundle += certificate;
    if (i % 13 == 0) {
      bundle += certificate;
    }
    if (i % 50 == 0) {
      const std::string crl = crlPem(key.get(), "CA " + std::to_string(i % 7), i);
      bundle += crl + crl;
    }
  }
  const std::string caFile = writeFile(folder.path() + "/bundle.pem", bundle);
  ASSERT_EQ(306, expectTrustedAsOpenSslTrustsIt(caFile)) << "300 certificates and 6 CRLs";
}

// What OpenSSL's own reading of a file trusts, and no more: a line that
// begins with a NUL byte ends the file (as a crash can leave one); a line
// is read up to its first NUL byte, so that a BEGIN line followed by one
// and text is a BEGIN line; a TRUSTED CERTIFICATE block is a certificate;
// a private key beside the certificates is skipped; an encrypted
// certificate is decrypted with an empty pass phrase, as OpenSSL's loading
// does (never a prompt), which refuses the file unless that is its pass
// phrase.
TEST(TrustedCertificates, WhatIsTrustedIsWhatOpenSslsFileReadingTrusts) {
  const testserver::TemporaryFolder folder;
  const auto key = testKey();
  const std::string first = certificatePem(key.get(), "first", 1);
  const std::string second = certificatePem(key.get(), "second", 2);
  const std::string nulLine = std::string(4096, '\0') + "\n";
  std::string nulAfterBegin = second;
  nulAfterBegin.insert(nulAfterBegin.find('\n'), std::string("\0 text", 6));
  const struct {
    const char* what;
    std::string text;
    int trusted;  // -1: refused, as by OpenSSL
  } cases[] = {
      {"a NUL line between two", first + nulLine + second, 1},
      {"a NUL and text after a BEGIN line", first + nulAfterBegin, 2},
      {"TRUSTED CERTIFICATE blocks", trustedPem(first) + trustedPem(second), 2},
      {"a private key beside them", first + privateKeyPem(key.get()) + second, 2},
      {"an encrypted certificate", first + encryptedPem(second, "secret"), -1},
      {"encrypted with an empty pass phrase", first + encryptedPem(second, ""), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.trusted,
              expectTrustedAsOpenSslTrustsIt(writeFile(folder.path() + "/ca.pem", c.text)));
  }
}

// A load that passes its CPU time stops at the block it reached, looked at
// every 16 decoded blocks: a load of more than its budget ends within
// about its budget, whatever its certificates cost to decode.
TEST(TrustedCertificates, ALoadStopsPastItsCpuBudget) {
  const testserver::TemporaryFolder folder;
  const auto key = testKey();
  std::string bundle;
  for (long i = 0; i < 20; ++i) {
    bundle += certificatePem(key.get(), "CA " + std::to_string(i), i);
  }
  const std::string caFile = writeFile(folder.path() + "/bundle.pem", bundle);
  TrustFileFault fault;
  EXPECT_EQ(nullptr, loadTrustedCertificates(caFile, fault,
                                             {kTrustedCertificatesBound, std::chrono::seconds(0)}));
  size_t seventeenth = 0;
  for (int i = 0; i < 17; ++i) {
    seventeenth = bundle.find("-----BEGIN", i == 0 ? 0 : seventeenth + 1);
  }
  EXPECT_EQ("too costly 'CERTIFICATE' 17 line " +
                std::to_string(lineCount(bundle.substr(0, seventeenth)) + 1),
            summary(fault));
  EXPECT_NE(nullptr, loadTrustedCertificates(caFile, fault)) << summary(fault);
}

// A file that holds no readable PEM certificate says what it holds
// instead, and a damaged one which block is damaged, where it begins, and
// OpenSSL's first reason.
TEST(TrustedCertificates, ADamagedFileSaysWhatIsDamagedAndWhere) {
  const testserver::TemporaryFolder folder;
  const auto key = testKey();
  const std::string first = certificatePem(key.get(), "first", 1);
  const std::string second = certificatePem(key.get(), "second", 2);
  const std::string crl = crlPem(key.get(), "first", 1);
  const int secondLine = lineCount(first) + 1;
  // The second certificate without its second base64 line, with a base64
  // line thousands of characters long, cut in its middle.
  const size_t secondBody = second.find('\n') + 1;
  const size_t secondLine2 = second.find('\n', secondBody) + 1;
  const size_t secondLine3 = second.find('\n', secondLine2) + 1;
  const std::string lostLine = second.substr(0, secondLine2) + second.substr(secondLine3);
  const std::string hugeLine =
      second.substr(0, secondBody) + std::string(5000, 'Q') + "\n" + second.substr(secondBody);
  const std::string cut = second.substr(0, second.size() / 2);
  // The first without its last line break, as `cat` joins it to the next.
  const std::string unended = first.substr(0, first.size() - 1);
  const std::string second2 = std::to_string(secondLine);
  const std::string begin = "-----BEGIN CERTIFICATE-----\n";
  const std::string end = "-----END CERTIFICATE-----\n";
  const struct {
    const char* what;
    std::string text;
    std::string fault;  // as summary() writes it
  } cases[] = {
      {"joined", unended + second,
       "frame 'CERTIFICATE' 1 line 1: bad end line, joined at " + std::to_string(lineCount(first))},
      {"joined, three", first + unended + second,
       "frame 'CERTIFICATE' 2 line " + second2 + ": bad end line, joined at " +
           std::to_string(2 * lineCount(first))},
      {"cut short", first + cut, "frame 'CERTIFICATE' 2 line " + second2 + ": bad end line"},
      {"a base64 line lost", first + lostLine,
       "contents 'CERTIFICATE' 2 line " + second2 + ": too long"},
      {"a huge base64 line", first + hugeLine,
       "contents 'CERTIFICATE' 2 line " + second2 + ": wrong tag"},
      {"a CRL cut short", first + crl.substr(0, crl.size() / 2),
       "frame 'X509 CRL' 0 line " + second2 + ": bad end line"},
      {"after a CRL", crl + cut,
       "frame 'CERTIFICATE' 1 line " + std::to_string(lineCount(crl) + 1) + ": bad end line"},
      {"DER", derOf(first), "DER"},
      {"text", "no certificate here\n", "no PEM"},
      {"empty", "", "no PEM"},
      {"an empty block", first + begin + end, "empty 'CERTIFICATE' 2 line " + second2},
      {"a BEGIN line twice", first + begin + second, "empty 'CERTIFICATE' 2 line " + second2},
      {"encrypted", first + encryptedPem(second, "secret"),
       "encrypted 'CERTIFICATE' 2 line " + second2},
      {"CRLs only", crl + crlPem(key.get(), "second", 2), "only CRLs"},
      {"PKCS #7 in PEM", pkcs7Of(first, false), "PKCS #7 in PEM"},
      {"PKCS #7 in DER", pkcs7Of(first, true), "PKCS #7 in DER"},
      {"a private key alone", privateKeyPem(key.get()), "no PEM"},
      {"cut short after a byte order mark", "\xef\xbb\xbf" + cut,
       "frame 'CERTIFICATE' 1 line 1: bad end line"},
  };
  for (const auto& c : cases) {
    const std::string caFile = writeFile(folder.path() + "/ca.pem", c.text);
    TrustFileFault fault;
    ASSERT_EQ(nullptr, loadTrustedCertificates(caFile, fault)) << c.what;
    EXPECT_EQ(c.fault, summary(fault)) << c.what;
    // The system store's file is judged alike.
    TrustFileFault systemFault;
    EXPECT_EQ(nullptr, loadSystemTrustStore(caFile, systemFault)) << c.what;
    EXPECT_EQ(c.fault, summary(systemFault)) << c.what;
  }
  // With its line breaks as CRLF, or its last one missing, a file loads.
  std::string crlf;
  for (const char byte : first + second) {
    crlf += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
  }
  for (const std::string& text : {crlf, first + second.substr(0, second.size() - 1)}) {
    TrustFileFault fault;
    EXPECT_NE(nullptr, loadTrustedCertificates(writeFile(folder.path() + "/ok.pem", text), fault))
        << described(fault);
  }
}

}  // namespace
