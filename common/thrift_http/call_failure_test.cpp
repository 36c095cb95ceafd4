#include "common/thrift_http/call_failure.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/not_thrift_reply.h"

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using Kind = CallFailure::Kind;
using Progress = RequestProgress;

template <typename Exception>
std::exception_ptr thrown(const Exception& e) {
  return std::make_exception_ptr(e);
}

// What the library throws when a socket does not open, told apart by the
// system's error that it names.
TEST(ConnectFailure, NamesWhyTheSocketDidNotOpen) {
  using Why = CallFailure::NotConnected;
  const struct {
    std::exception_ptr error;
    Why why;
  } cases[] = {
      {thrown(
           TTransportException(TTransportException::NOT_OPEN, "socket open() error", ECONNREFUSED)),
       Why::kRefused},
      {thrown(TTransportException(TTransportException::NOT_OPEN, "connect() failed", ECONNREFUSED)),
       Why::kRefused},
      {thrown(TTransportException(TTransportException::NOT_OPEN,
                                  "Could not resolve host for client socket.")),
       Why::kNameNotResolved},
      {thrown(TTransportException(TTransportException::NOT_OPEN, "connect() failed", EHOSTUNREACH)),
       Why::kNoRoute},
      {thrown(
           TTransportException(TTransportException::NOT_OPEN, "socket open() error", ENETUNREACH)),
       Why::kNetworkUnreachable},
      {thrown(TTransportException(TTransportException::NOT_OPEN, "open() timed out")),
       Why::kNoAnswer},
      {thrown(TTransportException(TTransportException::TIMED_OUT, "slow")), Why::kNoAnswer},
      {thrown(TTransportException(TTransportException::NOT_OPEN, "socket open() error", EACCES)),
       Why::kOther},
  };
  for (const auto& c : cases) {
    const CallFailure failure = connectFailureOf(c.error);
    EXPECT_EQ(Kind::kNotConnected, failure.kind);
    EXPECT_EQ(c.why, failure.notConnected) << failure.detail;
    EXPECT_FALSE(failure.requestSent);
  }
  EXPECT_EQ("socket open() error: Permission denied",
            connectFailureOf(thrown(TTransportException(TTransportException::NOT_OPEN,
                                                        "socket open() error", EACCES)))
                .detail);
}

RequestState at(Progress progress, bool handshakeCompleted = true) {
  RequestState state;
  state.progress = progress;
  state.handshakeCompleted = handshakeCompleted;
  return state;
}

RequestState ended(RequestState state) {
  state.connectionEnded = true;
  return state;
}

// The reply's message was the server's exception.
RequestState exceptionMessage(RequestState state) {
  state.exceptionMessage = true;
  return state;
}

// Whether a failed call may have left its change made depends on how far
// its request got: nothing left before the TLS handshake completed.
TEST(CallFailure, TellsWhatWentWrongAndHowFarTheRequestGot) {
  const TTransportException closed(TTransportException::END_OF_FILE, "No more data to read.");
  const TTransportException refused(TTransportException::NOT_OPEN, "connect() failed",
                                    ECONNREFUSED);
  const TTransportException timedOut(TTransportException::TIMED_OUT, "too slow");
  const auto refusedBy = [](TlsRefusal::Kind kind, RequestState state) {
    state.tls = {kind, "why"};
    return state;
  };
  const struct {
    const char* label;
    std::exception_ptr error;
    RequestState state;
    Kind kind;
    std::string detail;
    bool requestSent;
  } cases[] = {
      {"new connection refused", thrown(refused), at(Progress::kConnecting), Kind::kNotConnected,
       "connect() failed: Connection refused", false},
      {"trusted certificates not loaded", thrown(refused),
       refusedBy(TlsRefusal::Kind::kTrustedCertificates, at(Progress::kConnecting)),
       Kind::kTlsRefused, "", false},
      {"certificate of a new connection", thrown(closed),
       refusedBy(TlsRefusal::Kind::kCertificateName, at(Progress::kWriting, false)),
       Kind::kTlsRefused, "", false},
      {"handshake of a new connection", thrown(timedOut),
       refusedBy(TlsRefusal::Kind::kHandshakeTimedOut, at(Progress::kWriting, false)),
       Kind::kTlsRefused, "", false},
      {"alert after the request was written", thrown(closed),
       refusedBy(TlsRefusal::Kind::kCertificateRequired, at(Progress::kWritten)), Kind::kTlsRefused,
       "", true},
      {"closed during the handshake", thrown(closed), at(Progress::kWriting, false),
       Kind::kConnectionLost, "No more data to read.", false},
      {"lost while writing", thrown(closed), at(Progress::kWriting), Kind::kConnectionLost,
       "No more data to read.", true},
      {"closed before the reply", thrown(closed), ended(at(Progress::kWritten)),
       Kind::kConnectionLost, "No more data to read.", true},
      {"reply shorter than announced", thrown(closed), at(Progress::kWritten),
       Kind::kUnreadableReply, "it holds less than it announces", true},
      {"no reply in time", thrown(timedOut), at(Progress::kWritten), Kind::kTimedOut, "", true},
      {"gateway time-out", thrown(HttpStatusError(11, 504, "Gateway Time-out")),
       at(Progress::kWritten), Kind::kHttpStatus, "504 Gateway Time-out", true},
      {"bad framing",
       thrown(TTransportException(TTransportException::CORRUPTED_DATA, "bad HTTP reply: x")),
       at(Progress::kWritten), Kind::kUnreadableReply, "bad HTTP reply: x", true},
      {"bad message", thrown(TProtocolException(TProtocolException::INVALID_DATA, "bad")),
       at(Progress::kWritten), Kind::kUnreadableReply, "bad", true},
      {"server's exception",
       thrown(TApplicationException(TApplicationException::INTERNAL_ERROR, "it broke")),
       exceptionMessage(at(Progress::kWritten)), Kind::kServerError, "it broke", true},
      // The server's word whatever type it gives, that of a missing result
      // too; the client's own finding of no result is not.
      {"server's exception of type missing result",
       thrown(TApplicationException(TApplicationException::MISSING_RESULT, "backend says no")),
       exceptionMessage(at(Progress::kWritten)), Kind::kServerError, "backend says no", true},
      {"no result",
       thrown(TApplicationException(TApplicationException::MISSING_RESULT, "no result")),
       at(Progress::kWritten), Kind::kUnreadableReply, "no result", true},
      {"empty reply", thrown(NotThriftReply::empty()), at(Progress::kWritten), Kind::kEmptyReply,
       "", true},
      {"an HTML page", thrown(NotThriftReply::withContentType("text/html; charset=UTF-8")),
       at(Progress::kWritten), Kind::kNotThriftReply, "text/html", true},
      {"not Thrift, though typed as Thrift",
       thrown(NotThriftReply::withContentType(" Application/X-Thrift ;q=1")),
       at(Progress::kWritten), Kind::kNotThriftReply, "", true},
      {"not Thrift, untyped", thrown(NotThriftReply::withContentType("")), at(Progress::kWritten),
       Kind::kNotThriftReply, "", true},
      {"before the request was written", thrown(TProtocolException(TProtocolException::SIZE_LIMIT)),
       at(Progress::kNone), Kind::kUnreadableReply, "TProtocolException: Exceeded size limit",
       false},
  };
  for (const auto& c : cases) {
    const CallFailure failure = callFailureOf(c.error, c.state);
    EXPECT_EQ(c.kind, failure.kind) << c.label;
    EXPECT_EQ(c.detail, failure.detail) << c.label;
    EXPECT_EQ(c.requestSent, failure.requestSent) << c.label;
    EXPECT_EQ(c.state.tls.kind, failure.tls.kind) << c.label;
    EXPECT_EQ(c.state.tls.reason, failure.tls.reason) << c.label;
  }
  EXPECT_EQ(504u,
            callFailureOf(thrown(HttpStatusError(11, 504, "")), at(Progress::kWritten)).status);
}

// The server's exception without a message is named by its type, as the
// library names it; a type outside the library's enumeration, which the
// reading protocol reads as UNKNOWN and notes, by the library's words for
// one it does not know. With a message, the message alone.
TEST(CallFailure, NamesTheServersExceptionWithoutAMessageByItsType) {
  using Type = TApplicationException::TApplicationExceptionType;
  const struct {
    Type type;
    bool unknownType;
    std::string message;
    std::string detail;
  } cases[] = {
      {TApplicationException::MISSING_RESULT, false, "", "TApplicationException: Missing result"},
      {TApplicationException::UNSUPPORTED_CLIENT_TYPE, false, "",
       "TApplicationException: Unsupported client type"},
      {TApplicationException::UNKNOWN, false, "",
       "TApplicationException: Unknown application exception"},
      {TApplicationException::UNKNOWN, true, "", "TApplicationException: (Invalid exception type)"},
      {TApplicationException::UNKNOWN, true, "backend says no", "backend says no"},
  };
  for (const auto& c : cases) {
    RequestState state = exceptionMessage(at(Progress::kWritten));
    state.unknownExceptionType = c.unknownType;
    const CallFailure failure =
        callFailureOf(std::make_exception_ptr(TApplicationException(c.type, c.message)), state);
    EXPECT_EQ(Kind::kServerError, failure.kind) << c.detail;
    EXPECT_EQ(c.detail, failure.detail);
  }
}

}  // namespace
