#include "common/thrift_http/call_failure.h"

#include <cerrno>
#include <cstring>

#include <thrift/TApplicationException.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/not_thrift_reply.h"
#include "common/thrift_http/server_exception.h"

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The library says why a socket did not open in its own words, with the
// system's text of the error number after ": ".
CallFailure notConnected(const std::string& what, bool timedOut) {
  using Why = CallFailure::NotConnected;
  CallFailure f;
  f.kind = CallFailure::Kind::kNotConnected;
  f.reason = what;
  if (timedOut || what == "open() timed out") {
    f.notConnected = Why::kNoAnswer;
  } else if (what.rfind("Could not resolve host", 0) == 0) {
    f.notConnected = Why::kNameNotResolved;
  }
  const struct {
    int error;
    Why why;
  } known[] = {
      {ECONNREFUSED, Why::kRefused},
      {EHOSTUNREACH, Why::kNoRoute},
      {ENETUNREACH, Why::kNetworkUnreachable},
      {ETIMEDOUT, Why::kNoAnswer},
  };
  for (const auto& k : known) {
    if (endsWith(what, std::string(": ") + std::strerror(k.error))) {
      f.notConnected = k.why;
    }
  }
  return f;
}

CallFailure failure(CallFailure::Kind kind, std::string reason = "") {
  CallFailure f;
  f.kind = kind;
  f.reason = std::move(reason);
  return f;
}

}  // namespace

CallFailure connectFailureOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TTransportException& e) {
    return notConnected(e.what(), e.getType() == TTransportException::TIMED_OUT);
  } catch (const std::exception& e) {
    return notConnected(e.what(), false);
  } catch (...) {
    return notConnected("unknown error", false);
  }
}

namespace {

CallFailure classified(std::exception_ptr error, const RequestState& state) {
  using Kind = CallFailure::Kind;
  try {
    std::rethrow_exception(error);
  } catch (const HttpStatusError& e) {
    CallFailure status = failure(Kind::kHttpStatus);
    status.status = e.status();
    status.statusPhrase = e.reason();
    return status;
  } catch (const TTransportException& e) {
    if (state.progress == RequestProgress::kConnecting) {
      return connectFailureOf(error);
    }
    if (e.getType() == TTransportException::TIMED_OUT) {
      return failure(Kind::kTimedOut);
    }
    if (e.getType() == TTransportException::CORRUPTED_DATA) {
      return failure(Kind::kUnreadableReply, e.what());
    }
    if (e.getType() == TTransportException::END_OF_FILE &&
        state.progress == RequestProgress::kWritten && !state.connectionEnded) {
      // The reply, not the connection, ended: before what it announced.
      return failure(Kind::kUnreadableReply, "it holds less than it announces");
    }
    return failure(Kind::kConnectionLost, e.what());
  } catch (const ServerException& e) {
    CallFailure server = failure(Kind::kServerError);
    server.serverMessage = e.message();
    server.serverExceptionType = e.type();
    return server;
  } catch (const NotThriftReply& e) {
    if (e.body == NotThriftReply::Body::kEmpty) {
      return failure(Kind::kEmptyReply);
    }
    CallFailure notThrift = failure(Kind::kNotThriftReply);
    notThrift.mediaType = state.mediaType;
    return notThrift;
  } catch (const TProtocolException& e) {
    return failure(Kind::kUnreadableReply, e.what());
  } catch (const TApplicationException& e) {
    // The client's own findings on a reply it read: the generated code's
    // for a result that holds no field at all ("delGroup failed: unknown
    // result") says nothing of the outcome, as a result without its error
    // number; a reply of another type or to another call cannot be read.
    if (e.getType() == TApplicationException::MISSING_RESULT) {
      return failure(Kind::kNoOutcome);
    }
    return failure(Kind::kUnreadableReply, e.what());
  } catch (const std::exception& e) {
    return failure(Kind::kUnreadableReply, e.what());
  } catch (...) {
    return failure(Kind::kUnreadableReply, "unknown error");
  }
}

}  // namespace

CallFailure callFailureOf(std::exception_ptr error, const RequestState& state) {
  using Progress = RequestProgress;
  CallFailure f;
  if (state.tls.kind != TlsRefusal::Kind::kNone) {
    f.kind = CallFailure::Kind::kTlsRefused;
    f.tls = state.tls;
  } else {
    f = classified(error, state);
  }
  f.requestSent = state.progress == Progress::kWritten ||
                  (state.progress == Progress::kWriting && state.handshakeCompleted);
  return f;
}
