#include "common/tls/peer_verification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/tls/certificate_details.h"
#include "common/tls/numeric_address.h"

const char* const kNotARegularFile = "not a regular file (copy the certificates into a file)";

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

// Why a file is refused for holding more than bound bytes: "larger than
// 16 MB", or "larger than 100 bytes" for a bound of no whole number of MB.
std::string largerThan(int bound) {
  constexpr int kMegabyte = 1'000'000;
  return "larger than " + (bound % kMegabyte == 0 && bound > 0
                               ? std::to_string(bound / kMegabyte) + " MB"
                               : std::to_string(bound) + " bytes");
}

// The whole text of the file open on descriptor, at most bound bytes, which
// is then closed; false, with why in reason, when it is not a regular file,
// is larger than bound (by its size, or by what it gives when read, as a
// file that grows does), or cannot be read.
bool readRegularFile(int descriptor, int bound, std::string& text, std::string& reason) {
  bool read = false;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    // A directory keeps the system's words, as reading it would say them.
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    reason = kNotARegularFile;
  } else if (status.st_size > bound) {
    reason = largerThan(bound);
  } else {
    // One byte past the bound is asked for, so that a file that grew past
    // it is told from one that holds it exactly.
    const size_t wanted = static_cast<size_t>(bound) + 1;
    text.reserve(static_cast<size_t>(status.st_size));
    char chunk[16384];
    while (text.size() < wanted) {
      const ssize_t got = ::read(descriptor, chunk, std::min(sizeof chunk, wanted - text.size()));
      if (got > 0) {
        text.append(chunk, static_cast<size_t>(got));
      } else if (got == 0) {
        read = true;
        break;
      } else if (errno != EINTR) {
        reason = std::strerror(errno);
        break;
      }
    }
    if (text.size() == wanted) {
      reason = largerThan(bound);
    }
  }
  close(descriptor);
  return read;
}

// Adds the certificates of the PEM file at path to store: read whole, at
// most bound bytes (readRegularFile), then parsed from memory (OpenSSL
// would read a descriptor's PEM text a byte per system call). A file that
// does not exist adds none when missingAddsNone. False, with why in reason,
// when the file cannot serve.
bool addFileCertificates(const std::string& path, int bound, bool missingAddsNone,
                         X509_STORE* store, std::string& reason) {
  // Opened without waiting, so that a FIFO without a writer cannot hold the
  // program, and without taking a terminal; what was opened is judged, not
  // the name again.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT && missingAddsNone) {
      return true;
    }
    reason = std::strerror(errno);
    return false;
  }
  std::string text;
  if (!readRegularFile(descriptor, bound, text, reason)) {
    return false;
  }
  // The text is at most bound bytes, an int.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  if (bio == nullptr) {
    reason = "out of memory";
    return false;
  }
  ERR_clear_error();
  return addCertificates(bio.get(), store, reason);
}

// An empty store of trusted certificates; null, with why in reason, when it
// cannot be made.
std::shared_ptr<X509_STORE> newStore(std::string& reason) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (store == nullptr) {
    reason = "out of memory";
  }
  return store;
}

// What the verification found wrong with a chain, by OpenSSL's error.
TlsRefusal::Chain chainFault(long error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TlsRefusal::Chain::kNoTrustedIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TlsRefusal::Chain::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsRefusal::Chain::kNotYetValid;
    default:
      return TlsRefusal::Chain::kOther;
  }
}

}  // namespace

std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile, std::string& reason,
                                                    int bound) {
  std::shared_ptr<X509_STORE> store = newStore(reason);
  if (store == nullptr || !addFileCertificates(caFile, bound, false, store.get(), reason)) {
    return nullptr;
  }
  return store;
}

SystemCaFile systemCaFile() {
  // Read as OpenSSL reads it: not in a program that runs with privileges
  // it was given.
  const char* const variable = secure_getenv(X509_get_default_cert_file_env());
  if (variable != nullptr && *variable != '\0') {
    return {variable, true};
  }
  return {X509_get_default_cert_file(), false};
}

std::shared_ptr<X509_STORE> loadSystemTrustStore(const std::string& file, std::string& reason) {
  std::shared_ptr<X509_STORE> store = newStore(reason);
  if (store == nullptr ||
      !addFileCertificates(file, kTrustedCertificatesBound, true, store.get(), reason)) {
    return nullptr;
  }
  // What X509_STORE_set_default_paths adds besides its file: the hashed
  // directory and the store URIs, each the library's default. As there,
  // a default that is missing is not a failure.
  X509_LOOKUP* const directory = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
  X509_LOOKUP* const uris =
      directory == nullptr ? nullptr : X509_STORE_add_lookup(store.get(), X509_LOOKUP_store());
  if (uris == nullptr) {
    reason = queuedOpenSslReason();
    return nullptr;
  }
  X509_LOOKUP_add_dir(directory, nullptr, X509_FILETYPE_DEFAULT);
  X509_LOOKUP_add_store(uris, nullptr);
  ERR_clear_error();
  return store;
}

void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory, SSL_CTX* context,
                            const PeerVerification& verification) {
  factory.authenticate(true);
  std::shared_ptr<X509_STORE> trusted = verification.trustedCertificates;
  if (trusted == nullptr) {
    std::string reason;
    trusted = verification.caFile.empty() ? loadSystemTrustStore(systemCaFile().path, reason)
                                          : loadTrustedCertificates(verification.caFile, reason);
    if (trusted == nullptr) {
      throw TrustAnchorError(reason);
    }
  }
  // The context takes a reference of its own.
  SSL_CTX_set1_cert_store(context, trusted.get());
}

bool requireHostName(X509_VERIFY_PARAM* param, const std::string& host) {
  if (param == nullptr || host.empty()) {
    return false;
  }
  // The address that the connection goes to, as the resolver read it.
  const std::string address = numericAddressBytes(host);
  if (!address.empty()) {
    return X509_VERIFY_PARAM_set1_ip(param, reinterpret_cast<const unsigned char*>(address.data()),
                                     address.size()) == 1;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) == 1;
}

TlsRefusal certificateRefusal(long error, const std::string& host, X509* certificate, int depth) {
  switch (error) {
    case X509_V_OK:
      return {};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: {
      TlsRefusal refusal{TlsRefusal::Kind::kCertificateName, host};
      const std::string address = canonicalAddress(host);
      if (address != host) {
        refusal.address = address;
      }
      IssuedNames names = issuedNames(certificate, TlsRefusal::kNamesListed);
      refusal.names = std::move(names.listed);
      refusal.nameCount = names.count;
      return refusal;
    }
    default:
      break;
  }
  TlsRefusal refusal{TlsRefusal::Kind::kCertificate, X509_verify_cert_error_string(error)};
  refusal.chain = chainFault(error);
  if (certificate == nullptr) {
    return refusal;
  }
  if (error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY) {
    // Its issuer is neither trusted nor among the certificates the server
    // sent: the chain stops there.
    refusal.unsentIssuer = distinguishedName(X509_get_issuer_name(certificate));
  }
  if (refusal.chain == TlsRefusal::Chain::kExpired ||
      refusal.chain == TlsRefusal::Chain::kNotYetValid) {
    refusal.validity =
        utcTime(refusal.chain == TlsRefusal::Chain::kExpired ? X509_get0_notAfter(certificate)
                                                             : X509_get0_notBefore(certificate));
    if (depth > 0) {
      refusal.issuer = distinguishedName(X509_get_subject_name(certificate));
    }
  }
  return refusal;
}

TlsRefusal certificateRefusal(X509_STORE_CTX* store, const std::string& host) {
  if (store == nullptr) {
    return {};
  }
  return certificateRefusal(X509_STORE_CTX_get_error(store), host,
                            X509_STORE_CTX_get_current_cert(store),
                            X509_STORE_CTX_get_error_depth(store));
}
