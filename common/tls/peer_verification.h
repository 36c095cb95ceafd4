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

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <openssl/ssl.h>
#include <thrift/transport/TSSLSocket.h>

#include "common/tls/trusted_certificates.h"

struct PeerVerification {
  bool verify = true;
  // Trust only the certificates in this PEM file; empty: the system store.
  std::string caFile;
  // The trusted certificates (those of caFile, or the system store), once a
  // program has loaded them to check them before it contacts a server
  // (loadCaFile), so that its connections trust what was loaded and do not
  // load it again; null: each connection loads them.
  std::shared_ptr<X509_STORE> trustedCertificates = nullptr;
  // The file SSL_CERT_FILE names when it does not exist: the system's store
  // was loaded without it, as OpenSSL skips it (loadCaFile); "" otherwise.
  std::string missingSystemCaFile;
};

// The trusted certificates could not be loaded: from which file, and why
// (of loadTrustedCertificates or loadSystemTrustStore). It holds no
// sentence: the failure words say it (common/process/failure_words.h).
class TrustAnchorError : public std::exception {
 public:
  TrustAnchorError(std::string file, TrustFileFault fault)
      : file_(std::move(file)), fault_(std::move(fault)) {}
  // The CA file, or the system store's file.
  const std::string& file() const { return file_; }
  const TrustFileFault& fault() const { return fault_; }

 private:
  std::string file_;
  TrustFileFault fault_;
};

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
