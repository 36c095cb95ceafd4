#include "common/tls/peer_verification.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

const char* const kInsecureWarning =
    "WARNING: --insecure: the server's certificate is not verified";

namespace {

// Why OpenSSL could not load caFile, its errors still queued: the system's
// reason when the file cannot be read, else OpenSSL's.
std::string loadFailureReason(const std::string& caFile) {
  const unsigned long error = ERR_peek_last_error();
  const char* const openSslReason = ERR_reason_error_string(error);
  ERR_clear_error();
  std::FILE* file = std::fopen(caFile.c_str(), "r");
  if (file == nullptr) {
    return std::strerror(errno);
  }
  errno = 0;
  std::fgetc(file);
  const int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (readError != 0) {
    return std::strerror(readError);
  }
  return openSslReason != nullptr ? openSslReason : "no certificate found";
}

}  // namespace

std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile,
                                                    std::string& reason) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (store == nullptr) {
    reason = "out of memory";
    return nullptr;
  }
  ERR_clear_error();
  if (X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
    reason = loadFailureReason(caFile);
    return nullptr;
  }
  return store;
}

void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory, SSL_CTX* context,
                            const PeerVerification& verification) {
  factory.authenticate(true);
  if (verification.trustedCertificates != nullptr) {
    // The context takes a reference of its own.
    SSL_CTX_set1_cert_store(context, verification.trustedCertificates.get());
    return;
  }
  const std::string& caFile = verification.caFile;
  if (caFile.empty()) {
    if (SSL_CTX_set_default_verify_paths(context) != 1) {
      throw TrustAnchorError("cannot load the system's trusted certificates");
    }
    return;
  }
  ERR_clear_error();
  if (SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
    throw TrustAnchorError("cannot load trusted certificates from '" + caFile +
                           "': " + loadFailureReason(caFile));
  }
}

bool requireHostName(X509_VERIFY_PARAM* param, const std::string& host) {
  if (param == nullptr || host.empty()) {
    return false;
  }
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) {
    return true;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) == 1;
}

TlsRefusal certificateRefusal(const SSL* ssl, const std::string& host) {
  if (ssl == nullptr) {
    return {};
  }
  const long result = SSL_get_verify_result(ssl);
  switch (result) {
    case X509_V_OK:
      return {};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return {TlsRefusal::Kind::kCertificateName, host};
    default:
      return {TlsRefusal::Kind::kCertificate, X509_verify_cert_error_string(result)};
  }
}
