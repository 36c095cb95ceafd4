#include "common/tls/certificate_refusal.h"

#include <openssl/x509.h>

#include <utility>

#include "common/tls/certificate_details.h"
#include "common/tls/numeric_address.h"

namespace {

using Certificate = TlsRefusal::Certificate;

// What the verification found wrong with the chain of certificate, by
// OpenSSL's error, at depth in the chain (0: the server's).
Certificate::Chain chainFault(long error, X509* certificate, int depth) {
  // The certificate's own subject, and that of its issuer, as it names
  // them; "" without the certificate.
  const auto subjectName = [&] {
    return certificate == nullptr ? "" : distinguishedName(X509_get_subject_name(certificate));
  };
  const auto issuerName = [&] {
    return certificate == nullptr ? "" : distinguishedName(X509_get_issuer_name(certificate));
  };
  // The subject of the issuer whose certificate it is, "" for the server's.
  const auto issuer = [&] { return depth > 0 ? subjectName() : ""; };
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      // Its issuer is neither trusted nor among the certificates the
      // server sent: the chain stops there.
      return Certificate::NoTrustedIssuer{issuerName(), "", ""};
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      // The certificate is a trusted one, the last of the chain, and its
      // issuer is not: the chain stops there, short of a root.
      return Certificate::NoTrustedIssuer{"", issuerName(), ""};
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      // The certificate is the self-signed root the server sent, where
      // the chain ends; it is not trusted.
      return Certificate::NoTrustedIssuer{"", "", subjectName()};
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return Certificate::NoTrustedIssuer{};
    case X509_V_ERR_CERT_HAS_EXPIRED:
      if (certificate == nullptr) {
        return Certificate::Expired{};
      }
      return Certificate::Expired{issuer(), utcTime(X509_get0_notAfter(certificate))};
    case X509_V_ERR_CERT_NOT_YET_VALID:
      if (certificate == nullptr) {
        return Certificate::NotYetValid{};
      }
      return Certificate::NotYetValid{issuer(), utcTime(X509_get0_notBefore(certificate))};
    default:
      return Certificate::Other{};
  }
}

}  // namespace

std::optional<TlsRefusal> certificateRefusal(long error, const std::string& host, X509* certificate,
                                             int depth) {
  switch (error) {
    case X509_V_OK:
      return std::nullopt;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: {
      TlsRefusal::CertificateName refusal;
      refusal.host = host;
      const std::string address = canonicalAddress(host);
      if (address != host) {
        refusal.address = address;
      }
      IssuedNames names = issuedNames(certificate, TlsRefusal::CertificateName::kNamesListed);
      refusal.names = std::move(names.listed);
      refusal.nameCount = names.count;
      return refusal;
    }
    default:
      return Certificate{X509_verify_cert_error_string(error),
                         chainFault(error, certificate, depth)};
  }
}

std::optional<TlsRefusal> certificateRefusal(X509_STORE_CTX* store, const std::string& host) {
  if (store == nullptr) {
    return std::nullopt;
  }
  return certificateRefusal(X509_STORE_CTX_get_error(store), host,
                            X509_STORE_CTX_get_current_cert(store),
                            X509_STORE_CTX_get_error_depth(store));
}
