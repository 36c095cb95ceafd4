#include "testserver/certificate_reuse.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace testserver {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::string fileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

bool isThere(const std::string& path) {
  struct stat file {};
  return lstat(path.c_str(), &file) == 0;
}

// Why `path` cannot be read as a file; empty when it can.
std::string whyUnreadable(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0)
    return fileName(path) + " is missing";
  if (!S_ISREG(file.st_mode))
    return fileName(path) + " is not a file";
  return "";
}

// The certificates of a PEM file, in their order; none when it holds none.
std::vector<CertificatePtr> readCertificates(const std::string& path) {
  std::vector<CertificatePtr> certificates;
  BioPtr file(BIO_new_file(path.c_str(), "r"), BIO_free);
  while (file) {
    X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr);
    if (!certificate)
      break;
    certificates.emplace_back(certificate, X509_free);
  }
  return certificates;
}

// The private key of a PEM file; null when it holds none, or only one
// under a passphrase (never asked for).
KeyPtr readKey(const std::string& path) {
  BioPtr file(BIO_new_file(path.c_str(), "r"), BIO_free);
  const auto noPassphrase = [](char*, int, int, void*) { return -1; };
  return KeyPtr(
      file ? PEM_read_bio_PrivateKey(file.get(), nullptr, noPassphrase, nullptr) : nullptr,
      EVP_PKEY_free);
}

// Why `chain` (the server's certificate first) does not verify as a
// server's against the trust anchor `ca` at `now`, in OpenSSL's words;
// empty when it does.
std::string whyNotVerified(X509* ca, const std::vector<CertificatePtr>& chain, std::time_t now) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          X509_STORE_CTX_free);
  const auto freeStack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
  std::unique_ptr<STACK_OF(X509), decltype(freeStack)> untrusted(sk_X509_new_null(), freeStack);
  if (!store || !context || !untrusted || X509_STORE_add_cert(store.get(), ca) != 1)
    return "out of memory";
  for (std::size_t at = 1; at < chain.size(); ++at) {
    if (sk_X509_push(untrusted.get(), chain[at].get()) <= 0)
      return "out of memory";
  }
  if (X509_STORE_CTX_init(context.get(), store.get(), chain.front().get(), untrusted.get()) != 1)
    return "out of memory";
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  X509_STORE_CTX_set_time(context.get(), 0, now);
  if (X509_verify_cert(context.get()) == 1)
    return "";
  return X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
}

// Why the files do not serve; empty when they do.
std::string whyUnfit(const CertificateFiles& files, const CertificateNames& names,
                     std::time_t now) {
  for (const std::string* path : {&files.caFile, &files.chainFile, &files.keyFile}) {
    const std::string why = whyUnreadable(*path);
    if (!why.empty())
      return why;
  }
  const std::string ca = fileName(files.caFile);
  const std::string chain = fileName(files.chainFile);
  const std::string key = fileName(files.keyFile);
  const std::vector<CertificatePtr> caCertificates = readCertificates(files.caFile);
  if (caCertificates.empty())
    return ca + " holds no certificate";
  const std::vector<CertificatePtr> chainCertificates = readCertificates(files.chainFile);
  if (chainCertificates.empty())
    return chain + " holds no certificate";
  const KeyPtr serverKey = readKey(files.keyFile);
  if (!serverKey)
    return key + " holds no private key";
  X509* server = chainCertificates.front().get();
  if (X509_check_private_key(server, serverKey.get()) != 1)
    return key + " is not the key of the certificate in " + chain;
  const std::string notVerified =
      whyNotVerified(caCertificates.front().get(), chainCertificates, now);
  if (!notVerified.empty())
    return chain + " does not verify against " + ca + ": " + notVerified;
  for (const std::string& name : names.dnsNames) {
    if (X509_check_host(server, name.c_str(), name.size(), 0, nullptr) != 1)
      return chain + " is not valid for " + name;
  }
  for (const std::string& address : names.ipAddresses) {
    if (X509_check_ip_asc(server, address.c_str(), 0) != 1)
      return chain + " is not valid for " + address;
  }
  return "";
}

}  // namespace

CertificatesFound examineCertificateFiles(const CertificateFiles& files,
                                          const CertificateNames& names, std::time_t now) {
  CertificatesFound found;
  if (!isThere(files.caFile) && !isThere(files.chainFile) && !isThere(files.keyFile))
    return found;
  found.whyUnfit = whyUnfit(files, names, now);
  // What failed to load leaves its reasons in this thread's queue of
  // OpenSSL errors, where a later TLS call would find them.
  ERR_clear_error();
  found.verdict = found.whyUnfit.empty() ? CertificatesFound::Verdict::Usable
                                         : CertificatesFound::Verdict::Unfit;
  return found;
}

}  // namespace testserver
