/*
 * Reads PEM certificate chains and checks them the way a TLS client checks a server. readChain
 * loads every certificate of a file in order. chainVerifies and verify both take the first
 * certificate off that stack as the leaf and hand the rest to an X509_STORE_CTX as untrusted
 * intermediates, with the SSL-server purpose. verify also makes fresh certificates through make,
 * trusts one chosen certificate, and adds requireHostName's host check. On a failed check it keeps
 * the context's error code and what certificateRefusal reads from the context.
 */
#include "test_support/chain_verification.h"

#include <stdio.h>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "common/tls/certificate_refusal.h"
#include "common/tls/peer_verification.h"

namespace test_support {

namespace {

// The first certificate of the PEM file at path.
X509* readCertificate(const std::string& path) {
  // A missing or unreadable file gives a null certificate and a failed expectation naming the
  // path, not a stop.
  FILE* file = fopen(path.c_str(), "r");
  X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
  if (file)
    fclose(file);
  EXPECT_NE(nullptr, certificate) << path;
  return certificate;
}

}  // namespace

testserver::CertificateNames certificateNames(std::vector<std::string> dns,
                                              std::vector<std::string> ip, std::string commonName) {
  testserver::CertificateNames made;
  made.dnsNames = std::move(dns);
  made.ipAddresses = std::move(ip);
  made.commonName = std::move(commonName);
  return made;
}

STACK_OF(X509) * readChain(const std::string& path) {
  STACK_OF(X509)* chain = sk_X509_new_null();
  FILE* file = fopen(path.c_str(), "r");
  // Reading stops at the first null from PEM_read_X509, at the end of the file or at unreadable
  // text. A missing file leaves the stack empty, which the expectation below reports.
  while (X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr) {
    sk_X509_push(chain, certificate);
  }
  if (file)
    fclose(file);
  EXPECT_LT(0, sk_X509_num(chain)) << path;
  return chain;
}

bool chainVerifies(X509_STORE* store, const std::string& chainFile) {
  STACK_OF(X509)* chain = readChain(chainFile);
  // The shift takes the leaf out of the stack, so sk_X509_pop_free does not free it and it needs
  // its own X509_free.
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

ChainVerification::Outcome ChainVerification::verify(const testserver::CertificateNames& names,
                                                     testserver::CertificateFlaw flaw,
                                                     const std::string& host, Trusted trusted) {
  const testserver::CertificateFiles files = make(names, flaw);
  // kAnotherCa calls make a second time, advancing made_, only to use the CA of an unrelated
  // certificate set.
  X509* ca = readCertificate(trusted == Trusted::kAnotherCa           ? make({}, {}).caFile
                             : trusted == Trusted::kTheirIntermediate ? files.intermediateFile
                                                                      : files.caFile);
  STACK_OF(X509)* chain = readChain(files.chainFile);
  X509* server = sk_X509_shift(chain);
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, server, chain);
  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
  // The host check is set on the context's parameters before X509_verify_cert runs, so a host-name
  // mismatch becomes a verification error.
  EXPECT_TRUE(requireHostName(X509_STORE_CTX_get0_param(context), host));
  Outcome outcome;
  if (X509_verify_cert(context) == 1) {
    outcome.result = X509_V_OK;
  } else {
    outcome.result = X509_STORE_CTX_get_error(context);
    // certificateRefusal reads the context, so it runs before X509_STORE_CTX_free.
    outcome.refusal = certificateRefusal(context, host);
  }
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  X509_free(server);
  sk_X509_pop_free(chain, X509_free);
  X509_free(ca);
  return outcome;
}

testserver::CertificateFiles ChainVerification::make(const testserver::CertificateNames& names,
                                                     testserver::CertificateFlaw flaw) {
  // ++made_ gives each call its own numbered folder ("1", "2", and so on), so later certificates
  // never overwrite earlier files.
  const std::string folder = folder_.path() + "/" + std::to_string(++made_);
  std::filesystem::create_directory(folder);
  return testserver::writeTestCertificate(folder, names, flaw);
}

}  // namespace test_support
