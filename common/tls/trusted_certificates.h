// The certificates a TLS client trusts, read into a store of their own:
// those of a CA file, or the system's trust store (its file, then OpenSSL's
// hashed directory and store URIs). A file is read within a bound and only
// when it is a regular one, so that no file can fill memory or hold the
// program, and its certificates are added in one batch, so that loading
// costs about what the file's bytes cost; why one cannot serve is kept as
// data a user's line is made of (TrustFileFault).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <openssl/x509_vfy.h>

#include "common/tls/trust_file_fault.h"

// The most bytes a file of trusted certificates may hold: far above any
// trust bundle (Debian's is about 0.2 MB), so that a huge file, or one that
// keeps growing, is refused rather than read into memory.
inline constexpr int kTrustedCertificatesBound = 16'000'000;

// The most CPU time the load of a file of trusted certificates may take:
// far above any trust bundle's (Debian's takes a few milliseconds) and well
// above that of 16 MB of ordinary certificates (4 to 6 s on a busy
// machine), so that a file that loads once is not refused the next time,
// while a file of certificates that cost OpenSSL much to decode (about 1 ms
// each: a P-224 key written as a compressed point) is refused in bounded
// time rather than loaded in a minute.
inline constexpr std::chrono::milliseconds kTrustedCertificatesCpuBudget{10000};

// What the load of a file may take.
struct TrustFileLimits {
  int bytes = kTrustedCertificatesBound;
  std::chrono::nanoseconds cpu = kTrustedCertificatesCpuBudget;
};

// The certificates of caFile loaded as trusted ones into a store of their
// own, so that a program can check the file before it contacts a server and
// then trust what it loaded. The file is opened without waiting and only a
// regular file is read, so that a FIFO cannot hold the program; it is read
// whole, at most the bytes of limits, then parsed from memory as OpenSSL's
// own reading of a file parses it, each certificate and CRL decoded within
// the CPU time of limits; a block of another kind (a private key) is not
// decoded. What is trusted is what OpenSSL's own file lookup would trust:
// every certificate and CRL of the file, a repeated one once; a file that
// OpenSSL would refuse is refused. Null when they cannot be loaded, with
// why in fault: Unreadable when the file cannot be opened or read,
// NotARegularFile, TooLarge when it is larger than the bytes of limits or
// grows past them while it is read, TooCostly past the CPU time of limits,
// OutOfMemory; otherwise what the text holds instead of certificates, or
// which block of it OpenSSL refuses.
std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile,
                                                    TrustFileFault& fault,
                                                    const TrustFileLimits& limits = {});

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
