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
#include "common/tls/tls_refusal.h"

struct CallFailure {
  enum class Kind {
    kNone,             // nothing failed, or the server's answer said no
    kNotConnected,     // the TCP connection could not be opened: notConnected
    kTlsRefused,       // TLS refused the connection: tls
    kTimedOut,         // the server did not answer in time
    kConnectionLost,   // the connection ended before a complete reply: reason
    kHttpStatus,       // a final status but 200: status, statusPhrase
    kUnauthorized,     // the server refused the caller (the services' Unauthorized): the
                       // session of a CLI call, the user and password of a log-on
    kServerError,      // the server answered with an exception: serverMessage,
                       // serverExceptionType
    kEmptyReply,       // the reply's body was empty
    kNotThriftReply,   // the reply's body was no Thrift message: mediaType
    kUnreadableReply,  // the reply was not one of the call: reason
    kNoOutcome,        // the reply did not carry its outcome: a result without its error
                       // number, or one that holds no field at all
  };

  // Why the TCP connection could not be opened: the system's error, or
  // kOther with the library's words in reason.
  enum class NotConnected {
    kOther,
    kRefused,             // ECONNREFUSED
    kNameNotResolved,     // the library found no address for the name
    kNoRoute,             // EHOSTUNREACH
    kNetworkUnreachable,  // ENETUNREACH
    kNoAnswer,            // ETIMEDOUT, or the library's own time limit
  };

  Kind kind = Kind::kNone;
  NotConnected notConnected = NotConnected::kOther;  // of kNotConnected
  // In words: the library's, for a connection that did not open
  // (kNotConnected) or that ended (kConnectionLost); why the reply could not
  // be read (kUnreadableReply).
  std::string reason;
  // The status code and reason phrase as received, "" without one
  // (kHttpStatus).
  unsigned status = 0;
  std::string statusPhrase;
  TlsRefusal tls;  // of kTlsRefused
  // The exception the server sent (kServerError): its message, "" without
  // one, and its type as sent, a TApplicationException type or any other
  // number.
  std::string serverMessage;
  int32_t serverExceptionType = 0;
  // The media type of a reply that was no Thrift message, where it is not
  // Thrift's (ReplyFraming::mediaType; kNotThriftReply).
  std::string mediaType;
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
  // What TLS refused on the connection (see TlsRefusal): when anything,
  // that is why the call failed.
  TlsRefusal tls;
  // The media type of its reply, where it is not Thrift's
  // (ReplyFraming::mediaType).
  std::string mediaType;
};

// Why a call that threw error failed, on a stack in state: what TLS
// refused, when it refused anything; otherwise the exceptions, told apart
// by their classes and types: a status but 200, a time-out, a lost
// connection, a reply that is empty or no Thrift message, a reply that
// cannot be read, a result that holds no field (the generated client's
// TApplicationException MISSING_RESULT: no outcome), the server's own
// exception (ServerException). Without TLS's word on it, a failure while
// the request was written counts as sent once the handshake had completed.
CallFailure callFailureOf(std::exception_ptr error, const RequestState& state);

// Why opening a connection failed (error is what the open threw), as
// NotConnected: the connection was refused, the name did not resolve, there
// was no route, it did not answer in time, or the library's words for
// anything else.
CallFailure connectFailureOf(std::exception_ptr error);
