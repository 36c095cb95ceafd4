// How a TLS client checks the server it connects to, shared by the socket
// pairs of both connections.
//
// By default the server must present a certificate that chains to a trusted
// anchor: the system trust store (OpenSSL's default paths, so SSL_CERT_FILE
// and SSL_CERT_DIR apply) or the certificates of a given CA file. The host
// name is then checked by the socket's authorize step with a
// DialledHostAccessManager. With verification off the channel is encrypted
// but the server is not authenticated.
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

// The trusted certificates could not be loaded (what() says from where).
class TrustAnchorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes the handshakes on the factory's context require a server certificate
// that chains to the trusted certificates of caFile, or of the system store
// when caFile is empty. Throws TrustAnchorError when they cannot be loaded.
void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory,
                            SSL_CTX* context, const std::string& caFile);

// Why the handshake on ssl refused the server's certificate chain, as
// OpenSSL words it; "" when it did not (or ssl is null).
std::string chainVerificationFailure(const SSL* ssl);

// Why an authorize step refused a server whose chain was accepted: the
// certificate is missing or was issued for another name than host.
std::string hostCheckFailure(const SSL* ssl, const std::string& host);

// The message for a connection or first call that failed: otherwise, unless
// the server's certificate was refused (reason not empty); then one that
// names the server and the reason:
// "certificate verification of server 'srv:8443' failed: <reason>".
std::string connectionFailureMessage(const std::string& server, uint16_t port,
                                     const std::string& reason, const std::string& otherwise);

// The one line written to standard error before an unverified connection.
extern const char* const kInsecureWarning;
