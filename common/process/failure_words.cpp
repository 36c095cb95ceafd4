#include "common/process/failure_words.h"

namespace {

std::string serverNamed(const CallFailure& failure) {
  return "server '" + failure.server + ":" + std::to_string(failure.port) + "'";
}

}  // namespace

TlsRefusal tlsRefusalOf(const CallFailure& failure) {
  using Kind = CallFailure::Kind;
  return {failure.kind == Kind::kCertificateRefused ? failure.detail : "",
          failure.kind == Kind::kHandshakeFailed ? failure.detail : ""};
}

std::string failureCause(const CallFailure& failure) {
  using Kind = CallFailure::Kind;
  const std::string server = serverNamed(failure);
  switch (failure.kind) {
    case Kind::kNone:
      return "";
    case Kind::kNotConnected:
      return "connection to " + server + " failed: " + failure.detail;
    case Kind::kCertificateRefused:
    case Kind::kHandshakeFailed:
      return connectionFailureMessage(failure.server, failure.port, tlsRefusalOf(failure), nullptr,
                                      "", "");
    case Kind::kTimedOut:
      return server + " did not answer in time";
    case Kind::kConnectionLost:
      return "the connection to " + server + " ended before a complete reply";
    case Kind::kHttpStatus:
      return server + " answered HTTP " + failure.detail;
    case Kind::kSessionRefused:
      return server + " refused the session: log on again with VTRXgetToken";
    case Kind::kServerError:
      return server + " answered with an error: " + failure.detail;
    case Kind::kUnreadableReply:
      return "the reply of " + server + " could not be read: " + failure.detail;
    case Kind::kNoOutcome:
      return "the reply of " + server + " did not say whether the call succeeded";
  }
  return "";
}

std::string changeOutcome(const CallFailure& failure, const std::string& checkWith) {
  using Kind = CallFailure::Kind;
  if (failure.kind == Kind::kNone || failure.kind == Kind::kSessionRefused) {
    return "";
  }
  if (!failure.requestSent) {
    return "nothing was sent";
  }
  return checkWith.empty() ? "the change may have been made"
                           : "the change may have been made: check with " + checkWith;
}

std::string failedChangeLine(const std::string& failedLine, const CallFailure& failure,
                             const std::string& checkWith) {
  const std::string cause = failureCause(failure);
  if (cause.empty()) {
    return failedLine;
  }
  const std::string outcome = changeOutcome(failure, checkWith);
  return failedLine + " (" + cause + (outcome.empty() ? "" : "; " + outcome) + ")";
}
