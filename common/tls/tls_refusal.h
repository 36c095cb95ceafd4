// Why TLS refused a connection, as the client saw it: what was refused,
// and what is known of it, each kind with fields of its own. The verifying socket records one per
// connection, the first that explains the failure (a refused certificate fails the handshake, so it
// is recorded for the certificate, not for the handshake); the channel adds the trusted
// certificates that could not be loaded. It travels unchanged into the failure of the call
// (CallFailure) and is worded with it (common/process/failure_words.h).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct TlsRefusal {
  enum class Kind {
    kNone,                 // TLS refused nothing
    kTrustedCertificates,  // the trusted certificates could not be loaded; reason: why
    kCertificate,          // the server's certificate did not verify; reason, chain and the
                           // chain's fields below
    kCertificateName,      // it was not issued for the host dialled; the name's fields below
    kHandshake,            // the handshake failed otherwise; reason
    kHandshakeTimedOut,    // the server did not complete the handshake in time
    kNotTls,               // the server answered with something other than TLS; reason
    kAlert,                // after the handshake the server sent a fatal alert; reason
    kCertificateRequired,  // that alert said a client certificate is required; reason
  };

  // Of kCertificate: what OpenSSL's verification found, as far as what a
  // user can do about it differs.
  enum class Chain {
    kOther,            // the reason says it all (e.g. "unsuitable certificate purpose")
    kNoTrustedIssuer,  // the chain reaches no trusted issuer: trusting one (or sending
                       // the certificate of the issuer where it stops) is the remedy
    kExpired,          // a certificate of the chain is past its validity
    kNotYetValid,      // a certificate of the chain is not valid yet
  };

  TlsRefusal() = default;
  explicit TlsRefusal(Kind kind) : kind(kind) {}
  TlsRefusal(Kind kind, std::string reason) : kind(kind), reason(std::move(reason)) {}

  Kind kind = Kind::kNone;

  // The library's or the system's words: of kTrustedCertificates why they
  // could not be loaded (see trusted_certificates.h); of kCertificate
  // OpenSSL's reason ("certificate has expired"); of kHandshake and kNotTls
  // OpenSSL's reasons; of kAlert and kCertificateRequired the alert's name
  // ("certificate required").
  std::string reason;

  // Of kCertificate:
  Chain chain = Chain::kOther;
  // Of kExpired and kNotYetValid: the subject of the issuer's certificate
  // that is outside its validity ("" for the server's own), and the end or
  // the start of that validity in UTC ("2021-02-03 04:05:06 UTC"; "" when
  // unknown).
  std::string issuer;
  std::string validity;
  // Of kNoTrustedIssuer: the subject (RFC 2253) of the issuer at which the
  // chain stops, neither trusted nor among the certificates the server
  // sent; "" when the chain ends otherwise (at a self-signed certificate).
  std::string unsentIssuer;
  // Of kNoTrustedIssuer: the subject (RFC 2253) of the issuer at which the
  // chain stops past a trusted certificate (the issuer of a trusted
  // intermediate CA), itself not trusted: a chain ends only at a trusted
  // self-signed root, and one the server sends is not trusted for being
  // sent. "" when the chain stops elsewhere.
  std::string untrustedIssuer;

  // Of kCertificateName:
  // The host dialled, as written; "" when there was none to check the
  // certificate against.
  std::string host;
  // The address that host was read as when it is written otherwise
  // ("127.0.0.1" for "0177.0.0.1"), else "".
  std::string address;
  // The names the certificate was issued for, as the host-name check reads
  // them (common/tls/certificate_details.h): the first kNamesListed of
  // them, and how many it holds in all.
  static constexpr size_t kNamesListed = 3;
  std::vector<std::string> names;
  size_t nameCount = 0;
};
