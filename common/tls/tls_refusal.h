// Why TLS refused a connection, as the client saw it: what was refused and
// the reason. The verifying socket records one per connection, the first
// that explains the failure (a refused certificate fails the handshake, so
// it is recorded for the certificate, not for the handshake); the channel
// adds the trusted certificates that could not be loaded. It travels
// unchanged into the failure of the call (CallFailure) and is worded with
// it (common/process/failure_words.h).
#pragma once

#include <string>

struct TlsRefusal {
  enum class Kind {
    kNone,                 // TLS refused nothing
    kTrustedCertificates,  // the trusted certificates could not be loaded; reason: why
    kCertificate,          // the server's certificate did not verify; reason: OpenSSL's
    kCertificateName,      // it was not issued for the host dialled; reason: that host ("": none)
    kHandshake,            // the handshake failed otherwise; reason: OpenSSL's
    kHandshakeTimedOut,    // the server did not complete the handshake in time
    kNotTls,               // the server answered with something other than TLS; reason: OpenSSL's
    kAlert,                // after the handshake the server sent a fatal alert; reason: its name
    kCertificateRequired,  // that alert said a client certificate is required; reason: its name
  };

  Kind kind = Kind::kNone;
  std::string reason;
};
