// How a TLS client checks the server it connects to, shared by the socket
// pairs of both connections: the choice made (PeerVerification) and the
// set-up of the context and of each connection's verification by it.
//
// By default the server must present a certificate that chains to a trusted
// anchor (the system trust store, or the certificates of a given CA file:
// see trusted_certificates.h) and that was issued for the host dialled.
// Both are checked by OpenSSL within the handshake; what it refused is read
// by certificate_refusal.h. With verification off the channel is encrypted
// but the server is not authenticated.
#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>
#include <thrift/transport/TSSLSocket.h>

#include "common/tls/trusted_certificates.h"

struct PeerVerification {
  bool verify = true;
  // Trust only the certificates in this PEM file; empty: the system store.
  std::string caFile;
  // The trusted certificates (those of caFile, or the system store), which
  // a program loads before it contacts a server (loadCaFile in
  // peer_verification_options.h), so that a file that cannot serve is
  // refused once, before any connection; null: none is trusted.
  std::shared_ptr<X509_STORE> trustedCertificates = nullptr;
  // The file SSL_CERT_FILE names when it does not exist: the system's store
  // was loaded without it, as OpenSSL skips it (loadCaFile); "" otherwise.
  std::string missingSystemCaFile;
};

// Makes the handshakes on the factory's context require a server certificate
// that chains to the trusted certificates of verification, as loaded (none
// when it holds none: then no server is trusted).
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
