#include "common/tls/certificate_refusal.h"

#include <openssl/x509.h>

#include <utility>

#include "common/tls/certificate_details.h"
#include "common/tls/numeric_address.h"

namespace {

// What the verification found wrong with a chain, by OpenSSL's error.
TlsRefusal::Chain chainFault(long error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TlsRefusal::Chain::kNoTrustedIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TlsRefusal::Chain::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsRefusal::Chain::kNotYetValid;
    default:
      return TlsRefusal::Chain::kOther;
  }
}

}  // namespace

TlsRefusal certificateRefusal(long error, const std::string& host, X509* certificate, int depth) {
  switch (error) {
    case X509_V_OK:
      return {};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: {
      TlsRefusal refusal(TlsRefusal::Kind::kCertificateName);
      refusal.host = host;
      const std::string address = canonicalAddress(host);
      if (address != host) {
        refusal.address = address;
      }
      IssuedNames names = issuedNames(certificate, TlsRefusal::kNamesListed);
      refusal.names = std::move(names.listed);
      refusal.nameCount = names.count;
      return refusal;
    }
    default:
      break;
  }
  TlsRefusal refusal{TlsRefusal::Kind::kCertificate, X509_verify_cert_error_string(error)};
  refusal.chain = chainFault(error);
  if (certificate == nullptr) {
    return refusal;
  }
  if (error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY) {
    // Its issuer is neither trusted nor among the certificates the server
    // sent: the chain stops there.
    refusal.unsentIssuer = distinguishedName(X509_get_issuer_name(certificate));
  }
  if (error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT) {
    // The certificate is a trusted one, the last of the chain, and its
    // issuer is not: the chain stops there, short of a root.
    refusal.untrustedIssuer = distinguishedName(X509_get_issuer_name(certificate));
  }
  if (refusal.chain == TlsRefusal::Chain::kExpired ||
      refusal.chain == TlsRefusal::Chain::kNotYetValid) {
    refusal.validity =
        utcTime(refusal.chain == TlsRefusal::Chain::kExpired ? X509_get0_notAfter(certificate)
                                                             : X509_get0_notBefore(certificate));
    if (depth > 0) {
      refusal.issuer = distinguishedName(X509_get_subject_name(certificate));
    }
  }
  return refusal;
}

TlsRefusal certificateRefusal(X509_STORE_CTX* store, const std::string& host) {
  if (store == nullptr) {
    return {};
  }
  return certificateRefusal(X509_STORE_CTX_get_error(store), host,
                            X509_STORE_CTX_get_current_cert(store),
                            X509_STORE_CTX_get_error_depth(store));
}
