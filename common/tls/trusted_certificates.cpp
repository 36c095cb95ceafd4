#include "common/tls/trusted_certificates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

const char* const kNotARegularFile = "not a regular file (copy the certificates into a file)";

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
