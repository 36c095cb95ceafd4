// Writes the seed corpus of the certificate_words target into a folder
// (fuzz/corpus/certificate_words), one certificate a file, in DER: those of
// the test server (its CA, an intermediate CA, its own with each flaw of a
// date or an issuer), and made here, those with names no CA should issue:
// many and odd subjectAltName entries (control bytes, an embedded NUL,
// bytes outside UTF-8, a character that reorders text, addresses of every
// length, huge names), common names in other string types, no name at all
// with the earliest and the latest dates, an issuer with control bytes and
// a huge subject.
//
//   fuzz_certificate_corpus fuzz/corpus/certificate_words
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace {

using std::string_literals::operator""s;
using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool done, const std::string& what) {
  if (!done) {
    throw std::runtime_error(what + " failed");
  }
}

// The DER of certificate; it must read back.
std::string derOf(X509* certificate) {
  unsigned char* der = nullptr;
  const int size = i2d_X509(certificate, &der);
  check(size > 0, "i2d_X509");
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
  X509* const readBack = d2i_X509(nullptr, &cursor, size);
  check(readBack != nullptr, "reading the certificate back");
  X509_free(readBack);
  return bytes;
}

// The certificates of a PEM file, in its order.
std::vector<CertificatePtr> readPem(const std::string& path) {
  std::vector<CertificatePtr> read;
  FILE* const file = std::fopen(path.c_str(), "r");
  check(file != nullptr, "opening " + path);
  while (X509* const certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
    read.emplace_back(certificate, X509_free);
  }
  std::fclose(file);
  return read;
}

// A name entry: its field, its ASN.1 string type (or MBSTRING_UTF8) and its bytes.
struct NameEntry {
  const char* field;
  int type;
  std::string bytes;
};

// A subjectAltName entry: its type (GEN_DNS, GEN_IPADD, GEN_EMAIL, GEN_URI)
// and its bytes.
struct AltName {
  int type;
  std::string bytes;
};

void addEntries(X509_NAME* name, const std::vector<NameEntry>& entries) {
  for (const NameEntry& entry : entries) {
    check(X509_NAME_add_entry_by_txt(name, entry.field, entry.type,
                                     reinterpret_cast<const unsigned char*>(entry.bytes.data()),
                                     static_cast<int>(entry.bytes.size()), -1, 0) == 1,
          std::string("name entry ") + entry.field);
  }
}

// A certificate with these names and validity ("YYYYMMDDHHMMSSZ"), signed
// by a key of its own.
CertificatePtr made(const std::vector<NameEntry>& subject, const std::vector<NameEntry>& issuer,
                    const std::vector<AltName>& altNames, const char* from, const char* until) {
  CertificatePtr certificate(X509_new(), X509_free);
  X509* const cert = certificate.get();
  check(X509_set_version(cert, 2) == 1, "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert), 7) == 1, "serial");
  check(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), from) == 1, "validity");
  check(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), until) == 1, "validity");
  addEntries(X509_get_subject_name(cert), subject);
  addEntries(X509_get_issuer_name(cert), issuer);
  if (!altNames.empty()) {
    GENERAL_NAMES* const names = GENERAL_NAMES_new();
    for (const AltName& altName : altNames) {
      ASN1_STRING* const value =
          ASN1_STRING_type_new(altName.type == GEN_IPADD ? V_ASN1_OCTET_STRING : V_ASN1_IA5STRING);
      ASN1_STRING_set(value, altName.bytes.data(), static_cast<int>(altName.bytes.size()));
      GENERAL_NAME* const name = GENERAL_NAME_new();
      GENERAL_NAME_set0_value(name, altName.type, value);
      sk_GENERAL_NAME_push(names, name);
    }
    check(X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1,
          "subjectAltName");
    GENERAL_NAMES_free(names);
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr && X509_set_pubkey(cert, key.get()) == 1, "key");
  check(X509_sign(cert, key.get(), EVP_sha256()) > 0, "signing");
  return certificate;
}

// The test server's certificates: its CA, the intermediate CA, and its own
// with each flaw that a refusal words from the certificate.
std::vector<std::pair<std::string, std::string>> testServerCertificates() {
  using Flaw = testserver::CertificateFlaw;
  std::vector<std::pair<std::string, std::string>> files;
  const struct {
    Flaw flaw;
    const char* name;
  } flaws[] = {
      {Flaw::kIntermediateSent, "test-server"},
      {Flaw::kServerExpired, "test-server-expired"},
      {Flaw::kServerNotYetValid, "test-server-not-yet-valid"},
      {Flaw::kSelfSigned, "test-server-self-signed"},
  };
  for (const auto& flaw : flaws) {
    const testserver::TemporaryFolder folder;
    testserver::CertificateNames names;
    names.dnsNames = {"localhost", "vtrx.example.org"};
    names.ipAddresses = {"127.0.0.1", "::1"};
    const testserver::CertificateFiles written =
        testserver::writeTestCertificate(folder.path(), names, flaw.flaw);
    const std::vector<CertificatePtr> chain = readPem(written.chainFile);
    check(!chain.empty(), "reading " + written.chainFile);
    files.emplace_back(flaw.name, derOf(chain[0].get()));
    if (flaw.flaw == Flaw::kIntermediateSent) {
      check(chain.size() == 2, "reading the intermediate CA");
      files.emplace_back("test-intermediate-ca", derOf(chain[1].get()));
      files.emplace_back("test-ca", derOf(readPem(written.caFile).at(0).get()));
    }
  }
  return files;
}

// Certificates with names that no CA should issue.
std::vector<std::pair<std::string, std::string>> oddCertificates() {
  const char* const from = "20200101000000Z";
  const char* const until = "20300101000000Z";
  const std::vector<NameEntry> plainIssuer = {{"CN", MBSTRING_UTF8, "odd issuer"}};
  std::vector<AltName> oddNames = {
      {GEN_DNS, "a\0b.example\xe2\x80\xae"s},
      {GEN_DNS, "\x1b]0;title\x07\x1b[2J\r\n"},
      {GEN_DNS, "\xff\xfe\xc3(not-utf-8 caf\xc3\xa9"},
      {GEN_DNS, ""},
      {GEN_DNS, "line\nbreak\r\x7f'quote'"},
      {GEN_IPADD, "\x7f\0\0\x01"s},
      {GEN_IPADD, "\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01"s},
      {GEN_IPADD, "\x01\x02\x03\x04\x05"},
      {GEN_IPADD, ""},
      {GEN_EMAIL, "admin@example.org"},
      {GEN_URI, "https://example.org/"},
      {GEN_DNS, std::string(3000, 'h') + ".example"},
  };
  for (int i = 1; i <= 8; ++i) {
    oddNames.push_back({GEN_DNS, "n" + std::to_string(i) + ".example"});
  }
  return {
      {"odd-names", derOf(made({{"CN", MBSTRING_UTF8, "cn\nwith\x1b[31mcontrols"}}, plainIssuer,
                               oddNames, from, until)
                              .get())},
      {"long-names",
       derOf(made({{"CN", MBSTRING_UTF8, "long names"}}, plainIssuer,
                  {{GEN_IPADD, "\x01\x02\x03\x04\x05"},
                   {GEN_DNS, std::string(255, 'h') + "\xe2\x82\xac" + std::string(3000, 'h')},
                   {GEN_IPADD, "\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x01"s},
                   {GEN_DNS, ""}},
                  from, until)
                 .get())},
      {"common-names-only", derOf(made({{"CN", V_ASN1_BMPSTRING, "\0\xe9\0x"s},
                                        {"CN", MBSTRING_UTF8, "\x1b[31mred\x07"},
                                        {"CN", V_ASN1_T61STRING, "latin-1 \xff\xe9"},
                                        {"CN", V_ASN1_UNIVERSALSTRING, "\0\0\0a\0\x01\xf6\x00"s},
                                        {"CN", V_ASN1_UTF8STRING, std::string(2000, 'c')}},
                                       plainIssuer, {{GEN_IPADD, "\x0a\0\0\x01"s}}, from, until)
                                      .get())},
      {"no-name-earliest-and-latest",
       derOf(made({}, {}, {}, "00010101000000Z", "99991231235959Z").get())},
      {"odd-issuer", derOf(made({{"CN", MBSTRING_UTF8, "server"}},
                                {{"C", MBSTRING_UTF8, "DE"},
                                 {"O", V_ASN1_T61STRING, std::string(3000, 'o') + "\xff"},
                                 {"CN", MBSTRING_UTF8, "issuer\n\x1b]0;x\x07,+=\"\\<>;# "}},
                                {{GEN_DNS, "server.example"}}, "19500101000000Z", "20491231235959Z")
                               .get())},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_certificate_corpus FOLDER\n";
    return 2;
  }
  try {
    std::vector<std::pair<std::string, std::string>> files = testServerCertificates();
    for (auto& odd : oddCertificates()) {
      files.push_back(std::move(odd));
    }
    for (const auto& [name, der] : files) {
      const std::string path = std::string(argv[1]) + "/" + name;
      std::ofstream file(path, std::ios::binary);
      file << der;
      if (!file.flush()) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
