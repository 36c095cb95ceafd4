#include "common/thrift_http/call_failure.h"

#include <cerrno>
#include <cstring>

#include <thrift/TApplicationException.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/http_status_error.h"
#include "common/thrift_http/not_thrift_reply.h"
#include "common/thrift_http/reply_fault_error.h"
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
  using Cause = CallFailure::NotConnected::Cause;
  CallFailure::NotConnected f{Cause::kOther, what};
  if (timedOut || what == "open() timed out") {
    f.cause = Cause::kNoAnswer;
  } else if (what.rfind("Could not resolve host", 0) == 0) {
    f.cause = Cause::kNameNotResolved;
  }
  const struct {
    int error;
    Cause cause;
  } known[] = {
      {ECONNREFUSED, Cause::kRefused},
      {EHOSTUNREACH, Cause::kNoRoute},
      {ENETUNREACH, Cause::kNetworkUnreachable},
      {ETIMEDOUT, Cause::kNoAnswer},
  };
  for (const auto& k : known) {
    if (endsWith(what, std::string(": ") + std::strerror(k.error))) {
      f.cause = k.cause;
    }
  }
  return {f};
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
    return {CallFailure::NotConnected{CallFailure::NotConnected::Cause::kUnknown, ""}};
  }
}

namespace {

CallFailure unreadable(ReplyFault fault) {
  return {CallFailure::UnreadableReply{std::move(fault)}};
}

// Why a call failed on a connection that had opened.
CallFailure classified(std::exception_ptr error, const RequestState& state) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpStatusError& e) {
    return {CallFailure::HttpStatus{e.status(), e.reason(), e.pageWords()}};
  } catch (const ReplyFaultError& e) {
    return unreadable(e.fault());
  } catch (const TTransportException& e) {
    if (e.getType() == TTransportException::TIMED_OUT) {
      return {CallFailure::TimedOut{}};
    }
    if (e.getType() == TTransportException::CORRUPTED_DATA) {
      return unreadable(reply_fault::ThriftFinding{e.what()});
    }
    if (e.getType() == TTransportException::END_OF_FILE &&
        state.progress == RequestProgress::kWritten && !state.connectionEnded) {
      // The reply, not the connection, ended: before what it announced.
      return {CallFailure::CutShortReply{}};
    }
    return {CallFailure::ConnectionLost{e.what()}};
  } catch (const ServerException& e) {
    return {CallFailure::ServerError{e.message(), e.type()}};
  } catch (const NotThriftReply& e) {
    if (e.body == NotThriftReply::Body::kEmpty) {
      return {CallFailure::EmptyReply{}};
    }
    return {CallFailure::NotThriftReply{state.mediaType}};
  } catch (const TProtocolException& e) {
    return unreadable(reply_fault::ThriftFinding{e.what()});
  } catch (const TApplicationException& e) {
    // The client's own findings on a reply it read: the generated code's
    // for a result that holds no field at all ("delGroup failed: unknown
    // result") says nothing of the outcome, as a result without its error
    // number; a reply of another type or to another call cannot be read.
    if (e.getType() == TApplicationException::MISSING_RESULT) {
      return {CallFailure::NoOutcome{}};
    }
    return unreadable(reply_fault::ThriftFinding{e.what()});
  } catch (const std::exception& e) {
    return unreadable(reply_fault::OtherException{e.what()});
  } catch (...) {
    return unreadable(reply_fault::UnknownException{});
  }
}

}  // namespace

CallFailure callFailureOf(std::exception_ptr error, const RequestState& state) {
  using Progress = RequestProgress;
  CallFailure f = state.tls                                 ? CallFailure{*state.tls}
                  : state.progress == Progress::kConnecting ? connectFailureOf(error)
                                                            : classified(error, state);
  f.requestSent = state.progress == Progress::kWritten ||
                  (state.progress == Progress::kWriting && state.handshakeCompleted);
  return f;
}
