#include "common/thrift_http/call_failure.h"

#include <cerrno>
#include <cstring>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/not_thrift_reply.h"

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
  f.detail = what;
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

// The text of the server's exception: its message, or, without one, the
// library's words for its type, and for a type the library does not know
// (read as UNKNOWN) the words what() has for one.
std::string serverExceptionText(const TApplicationException& error, bool unknownType) {
  struct Fields : TApplicationException {
    static const std::string& message(const TApplicationException& e) {
      return e.*&Fields::message_;
    }
  };
  if (unknownType && Fields::message(error).empty()) {
    return "TApplicationException: (Invalid exception type)";
  }
  return error.what();
}

CallFailure failure(CallFailure::Kind kind, std::string detail = "") {
  CallFailure f;
  f.kind = kind;
  f.detail = std::move(detail);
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
    CallFailure status = failure(Kind::kHttpStatus, e.statusText());
    status.status = e.status();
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
  } catch (const TApplicationException& e) {
    // The exception that the server sent is its word, whatever its type; a
    // result missing from a reply is the client's finding.
    return state.exceptionMessage
               ? failure(Kind::kServerError, serverExceptionText(e, state.unknownExceptionType))
               : failure(Kind::kUnreadableReply, e.what());
  } catch (const NotThriftReply& e) {
    return e.isEmpty() ? failure(Kind::kEmptyReply)
                       : failure(Kind::kNotThriftReply, e.contentType());
  } catch (const TProtocolException& e) {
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
