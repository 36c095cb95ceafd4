// How a TLS client checks the server it connects to, shared by the socket
// pairs of both connections, and what the check refused.
//
// By default the server must present a certificate that chains to a trusted
// anchor (the system trust store, i.e. OpenSSL's default paths, so
// SSL_CERT_FILE and SSL_CERT_DIR apply, or the certificates of a given CA
// file) and that was issued for the host dialled. Both are checked by
// OpenSSL within the handshake. With verification off the channel is
// encrypted but the server is not authenticated.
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
  // The certificates of caFile, once a program has loaded them to check the
  // file before it contacts a server (loadTrustedCertificates), so that its
  // connection does not load them again; null: the connection loads them.
  std::shared_ptr<X509_STORE> trustedCertificates = nullptr;
};

// The trusted certificates could not be loaded (what() says why: the
// reason of loadTrustedCertificates, or OpenSSL's for the system's store).
class TrustAnchorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reason of loadTrustedCertificates for a file that is neither a
// regular file nor a directory (a FIFO, a socket, a device).
extern const char* const kNotARegularFile;

// The certificates of caFile loaded as trusted ones into a store of their
// own, so that a program can check the file before it contacts a server and
// then trust what it loaded. The file is opened without waiting and only a
// regular file is read, so that a FIFO cannot hold the program. Null when
// they cannot be loaded, with why in reason: the system's when the file
// cannot be opened ("No such file or directory", "Permission denied") or is
// a directory ("Is a directory"), kNotARegularFile, else OpenSSL's ("no
// certificate or crl found").
std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile, std::string& reason);

// Makes the handshakes on the factory's context require a server certificate
// that chains to the trusted certificates of verification: those it holds
// already loaded, else those of its caFile (loadTrustedCertificates), or of
// the system store when caFile is empty. Throws TrustAnchorError when they
// cannot be loaded.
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

// The address that the resolver reads host as, written canonically
// ("127.0.0.1" for "0177.0.0.1"); "" when host is a name.
std::string canonicalAddress(const std::string& host);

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
