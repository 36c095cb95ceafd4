// How a TLS client checks the server it connects to, shared by the socket
// pairs of both connections, and what the check refused.
//
// By default the server must present a certificate that chains to a trusted
// anchor (the system trust store: its file, SSL_CERT_FILE or OpenSSL's
// default, read by the loader here, and OpenSSL's hashed directory, so
// SSL_CERT_DIR applies; or the certificates of a given CA file) and that was
// issued for the host dialled. Both are checked by OpenSSL within the
// handshake. With verification off the channel is encrypted but the server
// is not authenticated.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/ssl.h>
#include <thrift/transport/TSSLSocket.h>

#include "common/tls/tls_refusal.h"

struct PeerVerification {
  bool verify = true;
  // Trust only the certificates in this PEM file; empty: the system store.
  std::string caFile;
  // The trusted certificates (those of caFile, or the system store), once a
  // program has loaded them to check them before it contacts a server
  // (loadCaFile), so that its connections trust what was loaded and do not
  // load it again; null: each connection loads them.
  std::shared_ptr<X509_STORE> trustedCertificates = nullptr;
};

// The trusted certificates could not be loaded (what() says why: the
// reason of loadTrustedCertificates or loadSystemTrustStore).
class TrustAnchorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

// Makes the handshakes on the factory's context require a server certificate
// that chains to the trusted certificates of verification: those it holds
// already loaded, else those of its caFile (loadTrustedCertificates), or the
// system store when caFile is empty (loadSystemTrustStore of
// systemCaFile()). Throws TrustAnchorError when they cannot be loaded.
void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory, SSL_CTX* context,
                            const PeerVerification& verification);

// Makes the verification that param governs require a certificate issued
// for host, with OpenSSL's own matcher: an address only against the
// certificate's IP entries, the address as the resolver reads host and so
// the one connected to (IPv6, or IPv4 in any form inet_aton takes:
// "0177.0.0.1", "127.1" and "2130706433" are 127.0.0.1); a name against its
// DNS entries, a wildcard only as the whole leftmost label, and against the
// subject's common name only when there is no DNS entry. False, and nothing
// would match, when host is empty or cannot be set.
bool requireHostName(X509_VERIFY_PARAM* param, const std::string& host);

// What the verification in store refused of the server's certificate, at
// the certificate where it failed (what a verify callback is given): that
// it was not issued for host (kCertificateName, its reason host, with the
// address host was read as when written otherwise and the names the
// certificate was issued for), or OpenSSL's reason that it did not verify
// (kCertificate, with what about the chain the reason concerns: see
// TlsRefusal::Chain; for a certificate outside its validity also the end
// or the start of it, and the subject of an issuer's; for a chain that
// stops at an issuer neither trusted nor sent, that issuer's subject);
// kNone when it did not refuse it (or store is null).
TlsRefusal certificateRefusal(X509_STORE_CTX* store, const std::string& host);

// The same for the verification error `error` (X509_V_ERR_*), certificate
// being the one it concerns (null: unknown), at depth in the chain (0: the
// server's).
TlsRefusal certificateRefusal(long error, const std::string& host, X509* certificate, int depth);

// The one line written to standard error before an unverified connection.
extern const char* const kInsecureWarning;
