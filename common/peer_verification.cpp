/*
 * Sets up server certificate checks on a TLS socket factory and words a refusal after a handshake.
 * The chain result is tested before the certificate's presence, so a name failure is reported only
 * for a chain that was accepted; connectionFailureMessage adds the server and port only to a
 * non-empty reason.
 */
#include "common/peer_verification.h"

#include <openssl/x509.h>

using apache::thrift::transport::TSSLException;

const char* const kInsecureWarning =
    "WARNING: --insecure: the server's certificate is not verified";

void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory,
                            SSL_CTX* context, const std::string& caFile) {
  // authenticate(true) turns on peer verification; the test shows the verify mode it leaves on the
  // context.
  factory.authenticate(true);
  if (caFile.empty()) {
    if (SSL_CTX_set_default_verify_paths(context) != 1) {
      throw TrustAnchorError("cannot load the system's trusted certificates");
    }
    return;
  }
  try {
    factory.loadTrustedCertificates(caFile.c_str());
  } catch (const TSSLException&) {
    throw TrustAnchorError("cannot load trusted certificates from '" + caFile + "'");
  }
}

std::string chainVerificationFailure(const SSL* ssl) {
  if (ssl == nullptr) {
    return "";
  }
  const long result = SSL_get_verify_result(ssl);
  if (result == X509_V_OK) {
    return "";
  }
  return X509_verify_cert_error_string(result);
}

std::string hostCheckFailure(const SSL* ssl, const std::string& host) {
  const std::string chain = chainVerificationFailure(ssl);
  if (!chain.empty()) {
    return chain;
  }
  // SSL_get1_peer_certificate returns a counted reference, released at once below, since only
  // whether a certificate was presented matters; with the chain accepted and a certificate
  // present, the name is the one reason left.
  X509* certificate = ssl == nullptr ? nullptr : SSL_get1_peer_certificate(ssl);
  if (certificate == nullptr) {
    return "the server presented no certificate";
  }
  X509_free(certificate);
  return "the certificate was not issued for '" + host + "'";
}

std::string connectionFailureMessage(const std::string& server, uint16_t port,
                                     const std::string& reason, const std::string& otherwise) {
  if (reason.empty()) {
    return otherwise;
  }
  return "certificate verification of server '" + server + ":" + std::to_string(port) +
         "' failed: " + reason;
}
