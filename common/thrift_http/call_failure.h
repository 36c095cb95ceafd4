// Why a connection's last call failed, as far as the connection could see:
// what went wrong, and whether any of the request may have reached the
// server (so that a change it asked for may have been made). The connection
// keeps the failure of its last call; the program frame words it for the
// user (common/process/failure_words.h), the same in every program.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "common/thrift_http/request_progress.h"

struct CallFailure {
  enum class Kind {
    kNone,                // nothing failed, or the server's answer said no
    kNotConnected,        // the TCP connection could not be opened; detail: why
    kCertificateRefused,  // the server's certificate, or the trusted ones; detail: why
    kHandshakeFailed,     // the TLS handshake failed otherwise; detail: why
    kTimedOut,            // the server did not answer in time
    kConnectionLost,      // the connection ended before a complete reply
    kHttpStatus,          // a final status but 200; detail: "504 Gateway Time-out"
    kSessionRefused,      // the server refused the session (Unauthorized)
    kServerError,         // the server answered with an exception; detail: its text
    kUnreadableReply,     // the reply was not one of the call; detail: why
    kNoOutcome,           // the reply did not carry its error number
  };

  Kind kind = Kind::kNone;
  std::string detail;
  unsigned status = 0;  // of kHttpStatus
  // Some of the request may have reached the server: false only when the
  // failure came before its first byte was written (connecting, the TLS
  // handshake).
  bool requestSent = false;
  // The server as the program named it, and its port.
  std::string server;
  uint16_t port = 0;
};

// What the transport stack knew of a request when its call failed.
struct RequestState {
  // Where the request was: a new connection being opened for it, its bytes
  // being written, or all of them written.
  RequestProgress progress = RequestProgress::kNone;
  // Whether the TLS handshake of the connection it was written on had
  // completed (always, without TLS): before it nothing left as data.
  bool handshakeCompleted = true;
  // Whether the connection ended or failed while its reply was read; a
  // reply that ends before the message it announces leaves it open.
  bool connectionEnded = false;
  // Why TLS refused the server's certificate, or why the handshake failed
  // otherwise; "" when it did not.
  std::string certificateRefusal;
  std::string handshakeFailure;
};

// Why a call that threw error failed, on a stack in state. Library
// exceptions are told apart by their classes and types: a status but 200,
// a time-out, a lost connection, a reply that cannot be read, the server's
// own exception. Without TLS's word on it, a failure while the request was
// written counts as sent once the handshake had completed.
CallFailure callFailureOf(std::exception_ptr error, const RequestState& state);

// Why opening a connection failed (error is what the open threw): the
// connection was refused, the name did not resolve, there was no route, it
// did not answer in time, or the library's words for anything else.
CallFailure connectFailureOf(std::exception_ptr error);
