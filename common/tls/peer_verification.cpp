#include "common/tls/peer_verification.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

using apache::thrift::transport::TSSLException;

const char* const kInsecureWarning =
    "WARNING: --insecure: the server's certificate is not verified";

namespace {

const char kNotIssuedFor[] = "the certificate was not issued for '";

}  // namespace

void requirePeerCertificate(apache::thrift::transport::TSSLSocketFactory& factory, SSL_CTX* context,
                            const std::string& caFile) {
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

bool requireHostName(X509_VERIFY_PARAM* param, const std::string& host) {
  if (param == nullptr || host.empty()) {
    return false;
  }
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) {
    return true;
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.data(), host.size()) == 1;
}

std::string certificateFailure(const SSL* ssl, const std::string& host) {
  if (ssl == nullptr) {
    return "";
  }
  const long result = SSL_get_verify_result(ssl);
  switch (result) {
    case X509_V_OK:
      return "";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kNotIssuedFor + host + "'";
    default:
      return X509_verify_cert_error_string(result);
  }
}

std::string connectionFailureMessage(const std::string& server, uint16_t port,
                                     const TlsRefusal& refusal, const char* trustOptions,
                                     const std::string& otherwise) {
  const std::string address = "'" + server + ":" + std::to_string(port) + "'";
  if (!refusal.certificate.empty()) {
    const bool nameRefused = refusal.certificate.rfind(kNotIssuedFor, 0) == 0;
    const std::string hint = trustOptions == nullptr || nameRefused
                                 ? ""
                                 : std::string(" (trust its issuer with ") + trustOptions + ")";
    return "certificate verification of server " + address + " failed: " + refusal.certificate +
           hint;
  }
  if (!refusal.handshake.empty()) {
    return "TLS handshake with server " + address + " failed: " + refusal.handshake;
  }
  return otherwise;
}
