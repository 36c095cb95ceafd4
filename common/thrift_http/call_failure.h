// Why a connection's last call failed, as far as the connection could see:
// what went wrong, and whether any of the request may have reached the
// server (so that a change it asked for may have been made). The connection
// keeps the failure of its last call; the failure words make the user's
// line of it (common/process/failure_words.h), the same in every program,
// and the program prints that line (printErrorLine).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/thrift_http/reply_fault.h"
#include "common/thrift_http/request_progress.h"
#include "common/tls/tls_refusal.h"

struct CallFailure {
  // Nothing failed, or the server's answer said no.
  struct None {};

  // The TCP connection could not be opened.
  struct NotConnected {
    // Why, as the system's error says it; kOther when the library's words
    // say it.
    enum class Cause {
      kOther,
      kRefused,             // ECONNREFUSED
      kNameNotResolved,     // the library found no address for the name
      kNoRoute,             // EHOSTUNREACH
      kNetworkUnreachable,  // ENETUNREACH
      kNoAnswer,            // ETIMEDOUT, or the library's own time limit
      kUnknown,             // something thrown that is no std::exception
    };
    Cause cause = Cause::kOther;
    // The library's words for why ("socket open() error: Permission denied").
    std::string libraryWords;
  };

  // The server did not answer in time.
  struct TimedOut {};

  // The connection ended before a complete reply: the library's words.
  struct ConnectionLost {
    std::string libraryWords;
  };

  // A final status but 200: its code and reason phrase as received, ""
  // without one, and what the page that came with it says of why
  // (error_page_words.h), "" when it said nothing that was read.
  struct HttpStatus {
    unsigned code = 0;
    std::string phrase;
    std::string pageWords;
  };

  // The server refused the caller (the services' Unauthorized): the
  // session of a CLI call, the user and password of a log-on.
  struct Unauthorized {};

  // The server answered with an exception: its message, "" without one,
  // and its type as sent, a TApplicationException type or any other number.
  struct ServerError {
    std::string message;
    int32_t exceptionType = 0;
  };

  // The reply's body was empty.
  struct EmptyReply {};

  // The reply's body was no Thrift message: the media type of the reply,
  // where it is not Thrift's (ReplyFraming::mediaType).
  struct NotThriftReply {
    std::string mediaType;
  };

  // The reply was not one of the call: why, as what found it classified
  // it.
  struct UnreadableReply {
    ReplyFault fault;
  };

  // The reply ended before the message it announced was complete.
  struct CutShortReply {};

  // The reply did not carry its outcome: a result without its error
  // number, or one that holds no field at all.
  struct NoOutcome {};

  using Kind = std::variant<None, NotConnected, TlsRefusal, TimedOut, ConnectionLost, HttpStatus,
                            Unauthorized, ServerError, EmptyReply, NotThriftReply, UnreadableReply,
                            CutShortReply, NoOutcome>;

  CallFailure() = default;
  // A failure is one of its kinds.
  CallFailure(Kind of) : kind(std::move(of)) {}  // NOLINT(google-explicit-constructor)

  // Whether the failure is of kind OfKind.
  template <typename OfKind>
  bool is() const {
    return std::holds_alternative<OfKind>(kind);
  }

  Kind kind;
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
  std::optional<TlsRefusal> tls;
  // The media type of its reply, where it is not Thrift's
  // (ReplyFraming::mediaType).
  std::string mediaType;
};

// Why a call that threw error failed, on a stack in state: what TLS
// refused, when it refused anything; a connection that did not open,
// whatever the opening threw, when a new one was being opened (see
// connectFailureOf); otherwise the exceptions, told apart by their classes
// and types: a status but 200, a time-out, a lost connection, a reply that
// is empty or no Thrift message, a reply that cannot be read (the fault that
// a ReplyFaultError holds; else Thrift's words for what it found, or the
// exception's), a result that holds no field (the generated client's
// TApplicationException MISSING_RESULT: no outcome), the server's own
// exception (ServerException). Without TLS's word on it, a failure while
// the request was written counts as sent once the handshake had completed.
CallFailure callFailureOf(std::exception_ptr error, const RequestState& state);

// Why opening a connection failed (error is what the open threw), as
// NotConnected: the connection was refused, the name did not resolve, there
// was no route, it did not answer in time, or the library's words for
// anything else (none for something thrown that is no std::exception).
CallFailure connectFailureOf(std::exception_ptr error);
