#include "common/thrift_http/call_failure.h"

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/not_thrift_reply.h"
#include "common/thrift_http/reply_fault_error.h"
#include "common/thrift_http/server_exception.h"
#include "test_support/reply_fault_text.h"

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using F = CallFailure;
using Progress = RequestProgress;

template <typename Exception>
std::exception_ptr thrown(const Exception& e) {
  return std::make_exception_ptr(e);
}

// What the library throws when a socket does not open, told apart by the
// system's error that it names.
TEST(ConnectFailure, NamesWhyTheSocketDidNotOpen) {
  using Why = CallFailure::NotConnected::Cause;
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
      {thrown(42), Why::kUnknown},
  };
  for (const auto& c : cases) {
    const CallFailure failure = connectFailureOf(c.error);
    const auto& notConnected = std::get<F::NotConnected>(failure.kind);
    EXPECT_EQ(c.why, notConnected.cause) << notConnected.libraryWords;
    EXPECT_FALSE(failure.requestSent);
  }
  EXPECT_EQ("socket open() error: Permission denied",
            std::get<F::NotConnected>(
                connectFailureOf(thrown(TTransportException(TTransportException::NOT_OPEN,
                                                            "socket open() error", EACCES)))
                    .kind)
                .libraryWords);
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

// The library's words a failure keeps, of the kinds that keep them, and
// the kind and data of an unreadable reply's fault; "".
std::string libraryWords(const CallFailure& failure) {
  if (const auto* notConnected = std::get_if<F::NotConnected>(&failure.kind)) {
    return notConnected->libraryWords;
  }
  if (const auto* lost = std::get_if<F::ConnectionLost>(&failure.kind)) {
    return lost->libraryWords;
  }
  if (const auto* unreadable = std::get_if<F::UnreadableReply>(&failure.kind)) {
    return test_support::faultText(unreadable->fault);
  }
  return "";
}

// Whether a failed call may have left its change made depends on how far
// its request got: nothing left before the TLS handshake completed.
TEST(CallFailure, TellsWhatWentWrongAndHowFarTheRequestGot) {
  const TTransportException closed(TTransportException::END_OF_FILE, "No more data to read.");
  const TTransportException refused(TTransportException::NOT_OPEN, "connect() failed",
                                    ECONNREFUSED);
  const TTransportException timedOut(TTransportException::TIMED_OUT, "too slow");
  const auto refusedBy = [](TlsRefusal refusal, RequestState state) {
    state.tls = std::move(refusal);
    return state;
  };
  const TlsRefusal tls = TlsRefusal::HandshakeTimedOut{};
  const struct {
    const char* label;
    std::exception_ptr error;
    RequestState state;
    F::Kind kind;  // of this kind
    std::string libraryWords;
    bool requestSent;
  } cases[] = {
      {"new connection refused", thrown(refused), at(Progress::kConnecting), F::NotConnected{},
       "connect() failed: Connection refused", false},
      // Whatever the opening threw, the connection did not open.
      {"new connection failed otherwise", thrown(std::runtime_error("no socket")),
       at(Progress::kConnecting), F::NotConnected{}, "no socket", false},
      {"certificate of a new connection", thrown(closed),
       refusedBy(TlsRefusal::CertificateName{}, at(Progress::kWriting, false)), tls, "", false},
      {"handshake of a new connection", thrown(timedOut),
       refusedBy(TlsRefusal::HandshakeTimedOut{}, at(Progress::kWriting, false)), tls, "", false},
      {"alert after the request was written", thrown(closed),
       refusedBy(TlsRefusal::CertificateRequired{"why"}, at(Progress::kWritten)), tls, "", true},
      {"closed during the handshake", thrown(closed), at(Progress::kWriting, false),
       F::ConnectionLost{}, "No more data to read.", false},
      {"lost while writing", thrown(closed), at(Progress::kWriting), F::ConnectionLost{},
       "No more data to read.", true},
      {"closed before the reply", thrown(closed), ended(at(Progress::kWritten)),
       F::ConnectionLost{}, "No more data to read.", true},
      {"reply shorter than announced", thrown(closed), at(Progress::kWritten), F::CutShortReply{},
       "", true},
      {"no reply in time", thrown(timedOut), at(Progress::kWritten), F::TimedOut{}, "", true},
      {"gateway time-out", thrown(HttpStatusError(11, 504, "Gateway Time-out")),
       at(Progress::kWritten), F::HttpStatus{}, "", true},
      // A fault found in the reply, kept as found; Thrift's own findings
      // in its words.
      {"bad framing", thrown(ReplyFramingError(reply_fault::HeaderTooLong{65536})),
       at(Progress::kWritten), F::UnreadableReply{}, "HeaderTooLong 65536", true},
      {"bad message", thrown(ReplyMessageError(reply_fault::UnknownTypeCode{-3})),
       at(Progress::kWritten), F::UnreadableReply{}, "UnknownTypeCode -3", true},
      {"data corrupted below the framing",
       thrown(TTransportException(TTransportException::CORRUPTED_DATA, "corrupt")),
       at(Progress::kWritten), F::UnreadableReply{}, "ThriftFinding corrupt", true},
      {"message refused by Thrift",
       thrown(TProtocolException(TProtocolException::INVALID_DATA, "bad")), at(Progress::kWritten),
       F::UnreadableReply{}, "ThriftFinding bad", true},
      {"exception of another class", thrown(std::runtime_error("odd")), at(Progress::kWritten),
       F::UnreadableReply{}, "OtherException odd", true},
      {"no std::exception", thrown(42), at(Progress::kWritten), F::UnreadableReply{},
       "UnknownException", true},
      {"server's exception", thrown(ServerException("it broke", 6)), at(Progress::kWritten),
       F::ServerError{}, "", true},
      // The client's own finding of no result, unlike the server's
      // exception of that type: the reply says nothing of the outcome. Its
      // other findings on a reply make it one that cannot be read.
      {"no result",
       thrown(TApplicationException(TApplicationException::MISSING_RESULT, "no result")),
       at(Progress::kWritten), F::NoOutcome{}, "", true},
      {"reply to another call",
       thrown(TApplicationException(TApplicationException::WRONG_METHOD_NAME, "wrong method")),
       at(Progress::kWritten), F::UnreadableReply{}, "ThriftFinding wrong method", true},
      {"empty reply", thrown(NotThriftReply(NotThriftReply::Body::kEmpty)), at(Progress::kWritten),
       F::EmptyReply{}, "", true},
      {"not a Thrift message", thrown(NotThriftReply(NotThriftReply::Body::kNotAMessage)),
       at(Progress::kWritten), F::NotThriftReply{}, "", true},
      {"before the request was written", thrown(TProtocolException(TProtocolException::SIZE_LIMIT)),
       at(Progress::kNone), F::UnreadableReply{},
       "ThriftFinding TProtocolException: Exceeded size limit", false},
  };
  for (const auto& c : cases) {
    const CallFailure failure = callFailureOf(c.error, c.state);
    EXPECT_EQ(c.kind.index(), failure.kind.index()) << c.label;
    EXPECT_EQ(c.libraryWords, libraryWords(failure)) << c.label;
    EXPECT_EQ(c.requestSent, failure.requestSent) << c.label;
    if (c.state.tls) {
      // The refusal unchanged.
      EXPECT_EQ(c.state.tls->kind.index(), std::get<TlsRefusal>(failure.kind).kind.index())
          << c.label;
    }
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
    const auto& status = std::get<F::HttpStatus>(failure.kind);
    EXPECT_EQ(c.status, status.code);
    EXPECT_EQ(c.phrase, status.phrase) << c.status;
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
    const auto& error = std::get<F::ServerError>(failure.kind);
    EXPECT_EQ(c.message, error.message) << c.type;
    EXPECT_EQ(c.type, error.exceptionType);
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
    EXPECT_EQ(mediaType, std::get<F::NotThriftReply>(notAMessage.kind).mediaType);
    const CallFailure empty =
        callFailureOf(thrown(NotThriftReply(NotThriftReply::Body::kEmpty)), state);
    EXPECT_TRUE(empty.is<F::EmptyReply>()) << mediaType;
  }
}

}  // namespace
