// Why TLS refused a connection, as the client saw it: one of the kinds
// below, each holding only what is known of it. The verifying socket
// records one per connection, the first that explains the failure (a
// refused certificate fails the handshake, so it is recorded for the
// certificate, not for the handshake). It travels unchanged into the
// failure of the call (CallFailure) and is worded with it
// (common/process/failure_words.h).
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct TlsRefusal {
  // The server's certificate did not verify: OpenSSL's reason ("certificate
  // has expired"), and what the verification found of the chain, as far as
  // what a user can do about it differs.
  struct Certificate {
    // The reason says it all (e.g. "unsuitable certificate purpose").
    struct Other {};
    // The chain reaches no trusted issuer: trusting one (or sending the
    // certificate of the issuer where it stops) is the remedy.
    struct NoTrustedIssuer {
      // The subject (RFC 2253) of the issuer at which the chain stops,
      // neither trusted nor among the certificates the server sent; ""
      // when the chain ends otherwise (at a self-signed certificate).
      std::string unsentIssuer;
      // The subject (RFC 2253) of the issuer at which the chain stops past
      // a trusted certificate (the issuer of a trusted intermediate CA),
      // itself not trusted: a chain ends only at a trusted self-signed
      // root, and one the server sends is not trusted for being sent. ""
      // when the chain stops elsewhere.
      std::string untrustedIssuer;
      // The subject (RFC 2253) of the self-signed root at which the chain
      // ends, among the certificates the server sent and not trusted; ""
      // when the chain ends or stops elsewhere (at the server's own
      // certificate, self-signed).
      std::string untrustedRoot;
    };
    // A certificate of the chain is past its validity: the subject of the
    // issuer whose certificate it is ("" for the server's own), and the end
    // of its validity in UTC ("2021-02-03 04:05:06 UTC"; "" when unknown).
    struct Expired {
      std::string issuer;
      std::string notAfter;
    };
    // A certificate of the chain is not valid yet: as Expired, with the
    // start of its validity.
    struct NotYetValid {
      std::string issuer;
      std::string notBefore;
    };
    using Chain = std::variant<Other, NoTrustedIssuer, Expired, NotYetValid>;

    std::string reason;
    Chain chain;
  };

  // The certificate was not issued for the host dialled.
  struct CertificateName {
    // The host dialled, as written; "" when there was none to check the
    // certificate against.
    std::string host;
    // The address that host was read as when it is written otherwise
    // ("127.0.0.1" for "0177.0.0.1"), else "".
    std::string address;
    // The names the certificate was issued for, as the host-name check
    // reads them (common/tls/certificate_details.h): the first kNamesListed
    // of them, and how many it holds in all.
    static constexpr size_t kNamesListed = 3;
    std::vector<std::string> names;
    size_t nameCount = 0;
  };

  // The handshake failed otherwise: OpenSSL's reasons.
  struct Handshake {
    std::string reason;
  };

  // The server did not complete the handshake in time.
  struct HandshakeTimedOut {};

  // The server answered with something other than TLS: OpenSSL's reasons.
  struct NotTls {
    std::string reason;
  };

  // After the handshake the server sent a fatal alert: its name
  // ("internal error").
  struct Alert {
    std::string name;
  };

  // That alert said a client certificate is required: its name
  // ("certificate required").
  struct CertificateRequired {
    std::string alertName;
  };

  using Kind = std::variant<Certificate, CertificateName, Handshake, HandshakeTimedOut, NotTls,
                            Alert, CertificateRequired>;

  // A refusal is one of its kinds.
  template <typename OfKind, typename = std::enable_if_t<std::is_constructible_v<Kind, OfKind>>>
  TlsRefusal(OfKind refused) : kind(std::move(refused)) {}  // NOLINT(google-explicit-constructor)

  Kind kind;
};
