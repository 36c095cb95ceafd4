#include "common/tls/peer_verification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

const char* const kNotARegularFile = "not a regular file";

const char* const kInsecureWarning =
    "WARNING: --insecure: the server's certificate is not verified";

namespace {

// OpenSSL's words for error, a packed error code.
std::string openSslReason(unsigned long error) {
  const char* const words = ERR_reason_error_string(error);
  if (words != nullptr) {
    return words;
  }
  char code[256];
  ERR_error_string_n(error, code, sizeof code);
  return code;
}

// OpenSSL's words for the last error it queued, which are then cleared.
std::string queuedOpenSslReason() {
  const std::string reason = openSslReason(ERR_peek_last_error());
  ERR_clear_error();
  return reason;
}

// Adds the certificates and CRLs of the PEM text in bio to store, as
// OpenSSL's file lookup does, and with its reasons; false, with why in
// reason, when it holds none or one cannot be read or added.
bool addCertificates(BIO* bio, X509_STORE* store, std::string& reason) {
  STACK_OF(X509_INFO)* const read = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  if (read == nullptr) {
    ERR_clear_error();
    reason = openSslReason(ERR_PACK(ERR_LIB_X509, 0, ERR_R_PEM_LIB));
    return false;
  }
  int added = 0;
  bool failed = false;
  for (int i = 0; i < sk_X509_INFO_num(read) && !failed; ++i) {
    const X509_INFO* const info = sk_X509_INFO_value(read, i);
    if (info->x509 != nullptr) {
      failed = X509_STORE_add_cert(store, info->x509) != 1;
      ++added;
    }
    if (info->crl != nullptr && !failed) {
      failed = X509_STORE_add_crl(store, info->crl) != 1;
      ++added;
    }
  }
  sk_X509_INFO_pop_free(read, X509_INFO_free);
  if (failed) {
    reason = queuedOpenSslReason();
    return false;
  }
  if (added == 0) {
    reason = openSslReason(ERR_PACK(ERR_LIB_X509, 0, X509_R_NO_CERTIFICATE_OR_CRL_FOUND));
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile,
                                                    std::string& reason) {
  // Opened without waiting, so that a FIFO without a writer cannot hold the
  // program, and without taking a terminal; what was opened is judged, not
  // the name again.
  const int descriptor = open(caFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_fd(descriptor, BIO_CLOSE), BIO_free);
  if (bio == nullptr) {
    close(descriptor);
    reason = "out of memory";
    return nullptr;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    // A directory keeps the system's words, as reading it would say them.
    reason = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : kNotARegularFile;
    return nullptr;
  }
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (store == nullptr) {
    reason = "out of memory";
    return nullptr;
  }
  ERR_clear_error();
  if (!addCertificates(bio.get(), store.get(), reason)) {
    return nullptr;
  }
  return store;
}

void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory, SSL_CTX* context,
                            const PeerVerification& verification) {
  factory.authenticate(true);
  std::shared_ptr<X509_STORE> trusted = verification.trustedCertificates;
  if (trusted == nullptr && !verification.caFile.empty()) {
    std::string reason;
    trusted = loadTrustedCertificates(verification.caFile, reason);
    if (trusted == nullptr) {
      throw TrustAnchorError(reason);
    }
  }
  if (trusted != nullptr) {
    // The context takes a reference of its own.
    SSL_CTX_set1_cert_store(context, trusted.get());
    return;
  }
  ERR_clear_error();
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    throw TrustAnchorError(queuedOpenSslReason());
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
