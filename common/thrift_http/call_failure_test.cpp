#include "common/thrift_http/call_failure.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/not_thrift_reply.h"
#include "common/thrift_http/server_exception.h"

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
    EXPECT_EQ(c.why, failure.notConnected) << failure.reason;
    EXPECT_FALSE(failure.requestSent);
  }
  EXPECT_EQ("socket open() error: Permission denied",
            connectFailureOf(thrown(TTransportException(TTransportException::NOT_OPEN,
                                                        "socket open() error", EACCES)))
                .reason);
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
    std::string reason;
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
       at(Progress::kWritten), Kind::kHttpStatus, "", true},
      {"bad framing",
       thrown(TTransportException(TTransportException::CORRUPTED_DATA, "bad HTTP reply: x")),
       at(Progress::kWritten), Kind::kUnreadableReply, "bad HTTP reply: x", true},
      {"bad message", thrown(TProtocolException(TProtocolException::INVALID_DATA, "bad")),
       at(Progress::kWritten), Kind::kUnreadableReply, "bad", true},
      {"server's exception", thrown(ServerException("it broke", 6)), at(Progress::kWritten),
       Kind::kServerError, "", true},
      // The client's own finding of no result, unlike the server's
      // exception of that type: the reply says nothing of the outcome. Its
      // other findings on a reply make it one that cannot be read.
      {"no result",
       thrown(TApplicationException(TApplicationException::MISSING_RESULT, "no result")),
       at(Progress::kWritten), Kind::kNoOutcome, "", true},
      {"reply to another call",
       thrown(TApplicationException(TApplicationException::WRONG_METHOD_NAME, "wrong method")),
       at(Progress::kWritten), Kind::kUnreadableReply, "wrong method", true},
      {"empty reply", thrown(NotThriftReply(NotThriftReply::Body::kEmpty)), at(Progress::kWritten),
       Kind::kEmptyReply, "", true},
      {"not a Thrift message", thrown(NotThriftReply(NotThriftReply::Body::kNotAMessage)),
       at(Progress::kWritten), Kind::kNotThriftReply, "", true},
      {"before the request was written", thrown(TProtocolException(TProtocolException::SIZE_LIMIT)),
       at(Progress::kNone), Kind::kUnreadableReply, "TProtocolException: Exceeded size limit",
       false},
  };
  for (const auto& c : cases) {
    const CallFailure failure = callFailureOf(c.error, c.state);
    EXPECT_EQ(c.kind, failure.kind) << c.label;
    EXPECT_EQ(c.reason, failure.reason) << c.label;
    EXPECT_EQ(c.requestSent, failure.requestSent) << c.label;
    EXPECT_EQ(c.state.tls.kind, failure.tls.kind) << c.label;
    EXPECT_EQ(c.state.tls.reason, failure.tls.reason) << c.label;
  }
}

// A status but 200 keeps its code and its reason phrase as received.
TEST(CallFailure, KeepsTheStatusAndItsPhrase) {
  const struct {
    HttpStatusError error;
    unsigned status;
    std::string phrase;
  } cases[] = {
      {HttpStatusError(11, 504, "Gateway Time-out"), 504, "Gateway Time-out"},
      {HttpStatusError(10, 403, "Forbidden"), 403, "Forbidden"},
      {HttpStatusError(11, 599, ""), 599, ""},
  };
  for (const auto& c : cases) {
    const CallFailure failure = callFailureOf(thrown(c.error), at(Progress::kWritten));
    EXPECT_EQ(Kind::kHttpStatus, failure.kind) << c.status;
    EXPECT_EQ(c.status, failure.status);
    EXPECT_EQ(c.phrase, failure.statusPhrase) << c.status;
  }
}

// The server's exception is its word, whatever type it gives, that of a
// missing result too: its message and its type as sent, a number outside
// the library's types as well.
TEST(CallFailure, KeepsTheServersExceptionAsSent) {
  const struct {
    std::string message;
    int32_t type;
  } cases[] = {
      {"it broke", 6}, {"backend says no", 5}, {"", 5}, {"", 0}, {"", 11},
      {"", -1},        {"x", 0x06000005},
  };
  for (const auto& c : cases) {
    const CallFailure failure =
        callFailureOf(thrown(ServerException(c.message, c.type)), at(Progress::kWritten));
    EXPECT_EQ(Kind::kServerError, failure.kind) << c.type;
    EXPECT_EQ(c.message, failure.serverMessage) << c.type;
    EXPECT_EQ(c.type, failure.serverExceptionType);
    EXPECT_TRUE(failure.requestSent);
  }
}

// A body that is no Thrift message is named with the reply's media type, as
// the HTTP client gives it, where that is not Thrift's; an empty one alone.
TEST(CallFailure, NamesABodyThatIsNoThriftMessageWithItsMediaType) {
  for (const char* mediaType : {"text/html", "application/json", ""}) {
    RequestState state = at(Progress::kWritten);
    state.mediaType = mediaType;
    const CallFailure notAMessage =
        callFailureOf(thrown(NotThriftReply(NotThriftReply::Body::kNotAMessage)), state);
    EXPECT_EQ(Kind::kNotThriftReply, notAMessage.kind) << mediaType;
    EXPECT_EQ(mediaType, notAMessage.mediaType);
    const CallFailure empty =
        callFailureOf(thrown(NotThriftReply(NotThriftReply::Body::kEmpty)), state);
    EXPECT_EQ(Kind::kEmptyReply, empty.kind) << mediaType;
  }
}

}  // namespace
