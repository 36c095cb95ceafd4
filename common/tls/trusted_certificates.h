// The certificates a TLS client trusts, read into a store of their own:
// those of a CA file, or the system's trust store (its file, then OpenSSL's
// hashed directory and store URIs). A file is read within a bound and only
// when it is a regular one, so that no file can fill memory or hold the
// program; why one cannot serve is kept in words a user can act on.
#pragma once

#include <memory>
#include <string>

#include <openssl/x509_vfy.h>

// The reason of loadTrustedCertificates for a file that is neither a
// regular file nor a directory (a FIFO, a socket, a device, a process
// substitution's /dev/fd/N), with what to do instead.
extern const char* const kNotARegularFile;

// The most bytes a file of trusted certificates may hold: far above any
// trust bundle (Debian's is about 0.2 MB), so that a huge file, or one that
// keeps growing, is refused rather than read into memory.
inline constexpr int kTrustedCertificatesBound = 16'000'000;

// The certificates of caFile loaded as trusted ones into a store of their
// own, so that a program can check the file before it contacts a server and
// then trust what it loaded. The file is opened without waiting and only a
// regular file is read, so that a FIFO cannot hold the program; it is read
// whole, at most bound bytes of it, then parsed from memory. Null when they
// cannot be loaded, with why in reason: the system's when the file cannot
// be opened ("No such file or directory", "Permission denied") or is a
// directory ("Is a directory"), kNotARegularFile, "larger than 16 MB" (the
// bound in MB, or in bytes when it is no whole number of MB) when the file
// is larger than bound or grows past it while it is read, else OpenSSL's
// ("no certificate or crl found").
std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile, std::string& reason,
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
// reason, with why in reason.
std::shared_ptr<X509_STORE> loadSystemTrustStore(const std::string& file, std::string& reason);
