// How a TLS client checks the server it connects to, shared by the socket
// pairs of both connections, and how a program words a server that TLS
// refused.
//
// By default the server must present a certificate that chains to a trusted
// anchor (the system trust store, i.e. OpenSSL's default paths, so
// SSL_CERT_FILE and SSL_CERT_DIR apply, or the certificates of a given CA
// file) and that was issued for the host dialled. Both are checked by
// OpenSSL within the handshake. With verification off the channel is
// encrypted but the server is not authenticated.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <openssl/ssl.h>
#include <thrift/transport/TSSLSocket.h>

struct PeerVerification {
  bool verify = true;
  // Trust only the certificates in this PEM file; empty: the system store.
  std::string caFile;
};

// The trusted certificates could not be loaded (what() says from where and
// why).
class TrustAnchorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why the certificates of caFile cannot be loaded as trusted ones, in the
// words of requirePeerCertificate ("No such file or directory", "Is a
// directory", "no certificate or crl found"); "" when they can. Loads them
// into a store of its own, so that a program can check the file before it
// contacts a server.
std::string caFileLoadFailure(const std::string& caFile);

// Makes the handshakes on the factory's context require a server certificate
// that chains to the trusted certificates of caFile, or of the system store
// when caFile is empty. Throws TrustAnchorError when they cannot be loaded:
// "cannot load trusted certificates from '<caFile>': <reason>", the reason
// being the system's when the file cannot be read (e.g. "No such file or
// directory"), else OpenSSL's (e.g. "no certificate or crl found").
void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory, SSL_CTX* context,
                            const std::string& caFile);

// Makes the verification that param governs require a certificate issued
// for host, with OpenSSL's own matcher: an address (IPv4 or IPv6 written
// out) only against the certificate's IP entries; a name against its DNS
// entries, a wildcard only as the whole leftmost label, and against the
// subject's common name only when there is no DNS entry. False, and nothing
// would match, when host is empty or cannot be set.
bool requireHostName(X509_VERIFY_PARAM* param, const std::string& host);

// Why the handshake on ssl refused the server's certificate: OpenSSL's
// wording, or "the certificate was not issued for '<host>'" when the name
// or address did not match; "" when it did not refuse it (or ssl is null).
std::string certificateFailure(const SSL* ssl, const std::string& host);

// What TLS said about a connection that failed.
struct TlsRefusal {
  // Why the server's certificate (or the trust anchors) were refused.
  std::string certificate;
  // Why the handshake failed when it was not for the certificate.
  std::string handshake;
};

// The message for a connection or first call that failed:
//   "certificate verification of server 'srv:8443' failed: <reason>" when
//     the certificate was refused, followed, when trustOptions is given and
//     the chain, not the name, was refused, by
//     " (trust its issuer with <trustOptions>)" without a caFile, or
//     " (the certificate was not issued by a CA in '<caFile>')" with one;
//   "TLS handshake with server 'srv:8443' failed: <reason>" when the
//     handshake failed for another reason;
//   otherwise, when TLS refused nothing.
std::string connectionFailureMessage(const std::string& server, uint16_t port,
                                     const TlsRefusal& refusal, const char* trustOptions,
                                     const std::string& caFile, const std::string& otherwise);

// The one line written to standard error before an unverified connection.
extern const char* const kInsecureWarning;
