// The certificates a TLS client trusts, read into a store of their own:
// those of a CA file, or the system's trust store (its file, then OpenSSL's
// hashed directory and store URIs). A file is read within a bound and only
// when it is a regular one, so that no file can fill memory or hold the
// program, and its certificates are added in one batch, so that loading
// costs about what the file's bytes cost; why one cannot serve is kept as
// data a user's line is made of (TrustFileFault).
#pragma once

#include <memory>
#include <string>

#include <openssl/x509_vfy.h>

#include "common/tls/trust_file_fault.h"

// The most bytes a file of trusted certificates may hold: far above any
// trust bundle (Debian's is about 0.2 MB), so that a huge file, or one that
// keeps growing, is refused rather than read into memory.
inline constexpr int kTrustedCertificatesBound = 16'000'000;

// The certificates of caFile loaded as trusted ones into a store of their
// own, so that a program can check the file before it contacts a server and
// then trust what it loaded. The file is opened without waiting and only a
// regular file is read, so that a FIFO cannot hold the program; it is read
// whole, at most bound bytes of it, then parsed from memory. What is
// trusted is what OpenSSL's own file lookup would trust: every certificate
// and CRL of the file, a repeated one once. Null when they cannot be
// loaded, with why in fault: kUnreadable when the file cannot be opened or
// read, is not a regular file, or is larger than bound or grows past it
// while it is read; otherwise what the text holds instead.
std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile,
                                                    TrustFileFault& fault,
                                                    int bound = kTrustedCertificatesBound);

// The file of the system's trust store.
struct SystemCaFile {
  // SSL_CERT_FILE when it is set and not empty, else OpenSSL's default
  // ("/usr/lib/ssl/cert.pem" on Debian).
  std::string path;
  // Whether SSL_CERT_FILE named it.
  bool fromVariable = false;
};
SystemCaFile systemCaFile();

// The system's trust store, as OpenSSL's default paths make it, but with
// its file read by the loader of loadTrustedCertificates: the certificates
// of file (none when it does not exist, as OpenSSL skips it), then
// OpenSSL's own lookups besides its file, which search when a chain is
// verified: the hashed directory (SSL_CERT_DIR, else OpenSSL's default)
// and the default store URIs. Null when file cannot serve for any other
// reason, with why in fault. fileMissing, when given, is set to whether
// file did not exist.
std::shared_ptr<X509_STORE> loadSystemTrustStore(const std::string& file, TrustFileFault& fault,
                                                 bool* fileMissing = nullptr);
