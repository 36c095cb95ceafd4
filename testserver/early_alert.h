// The test server's hastiest refusal of a client: the server's side of a
// TLS 1.3 handshake, then at once, before the client's Finished has
// arrived, a fatal alert, and the connection closed unread. The client's
// handshake completes; what it writes next meets a closed connection, which
// resets it, while the alert waits to be read. With the alert
// certificate_required (and a client certificate asked for in the
// handshake) it is the refusal of haproxy with `verify required`, which
// sends its alert as the client writes its request and often wins that
// race; this refusal always wins it.
//
// OpenSSL sends no alert of its own before it has read the client's
// Finished, so the alert record is made here, encrypted as the server's
// first record under its application traffic secret, which OpenSSL's key
// log hands over as soon as it is derived, before the flight goes out.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "testserver/test_certificate.h"

namespace testserver {

class EarlyAlert {
 public:
  // Where a step of the refusal left it.
  enum class Progress {
    kWaiting,    // call advance again once the socket has bytes to read
    kAlertSent,  // the server's flight and the alert are out: close the socket
    kFailed,     // the handshake failed, or the alert could not go: close it
  };

  // The TLS context of such refusals: the server's certificate and key,
  // TLS 1.3 alone with one cipher suite, and the key log that hands each
  // refusal its secret. Throws std::runtime_error when the files do not
  // load.
  static std::shared_ptr<SSL_CTX> context(const CertificateFiles& certificate);

  // A refusal with the alert numbered description (TLS13_AD_... or
  // SSL_AD_...) on socket, which must be non-blocking and stays the
  // caller's. For certificate_required the handshake asks for a client
  // certificate.
  EarlyAlert(const std::shared_ptr<SSL_CTX>& context, int socket, uint8_t description);
  ~EarlyAlert();
  EarlyAlert(const EarlyAlert&) = delete;
  EarlyAlert& operator=(const EarlyAlert&) = delete;

  // Runs the server's side of the handshake on what has arrived, and sends
  // the alert once the server's flight is out.
  Progress advance();

 private:
  // Makes the alert's record with the secret that a line of OpenSSL's key
  // log names.
  static void noteKeyLogLine(const SSL* ssl, const char* line);

  std::shared_ptr<SSL_CTX> context_;
  SSL* ssl_;
  int socket_;
  uint8_t description_;
  // Whether the server's application traffic secret was derived, and the
  // alert's record under it ("" when it could not be made).
  bool secretLogged_ = false;
  std::string alert_;
};

}  // namespace testserver
