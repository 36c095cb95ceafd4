/*
 * Applies a PeerVerification to a Thrift TLS socket factory's context, and sets the host that one
 * connection's verification parameters must match.
 */
#include "common/tls/peer_verification.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "common/tls/numeric_address.h"

void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory, SSL_CTX* context,
                            const PeerVerification& verification) {
  // Sets the context's verify mode so that a handshake without a server certificate fails.
  factory.authenticate(true);
  // The context takes a reference of its own.
  if (verification.trustedCertificates != nullptr) {
    // When no store was loaded, the context keeps the store it already has.
    SSL_CTX_set1_cert_store(context, verification.trustedCertificates.get());
  }
}

bool requireHostName(X509_VERIFY_PARAM* param, const std::string& host) {
  if (param == nullptr || host.empty()) {
    return false;
  }
  // The address that the connection goes to, as the resolver read it.
  const std::string address = numericAddressBytes(host);
  if (!address.empty()) {
    // The bytes are the ones the socket dials, so "0177.0.0.1" must match an IP entry of
    // 127.0.0.1.
    return X509_VERIFY_PARAM_set1_ip(param, reinterpret_cast<const unsigned char*>(address.data()),
                                     address.size()) == 1;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) == 1;
}
