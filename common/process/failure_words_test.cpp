#include "common/process/failure_words.h"

#include <gtest/gtest.h>

namespace {

using Kind = CallFailure::Kind;

CallFailure failed(Kind kind, std::string detail = "", bool requestSent = true) {
  CallFailure failure;
  failure.kind = kind;
  failure.detail = std::move(detail);
  failure.requestSent = requestSent;
  failure.server = "srv";
  failure.port = 8443;
  return failure;
}

// Each cause in the words of every program, and what a changing call adds.
TEST(FailureWords, NameEachCauseAndWhatBecameOfTheChange) {
  const std::string check = "VTRXuserList -u jane";
  const struct {
    CallFailure failure;
    std::string line;
  } cases[] = {
      {failed(Kind::kNone), "add user failed!"},
      {failed(Kind::kNotConnected, "connection refused", false),
       "add user failed! (connection to server 'srv:8443' failed: connection refused; nothing was "
       "sent)"},
      {failed(Kind::kCertificateRefused, "the certificate was not issued for 'srv'", false),
       "add user failed! (certificate verification of server 'srv:8443' failed: the certificate "
       "was not issued for 'srv'; nothing was sent)"},
      {failed(Kind::kHandshakeFailed, "the server did not answer in time", false),
       "add user failed! (TLS handshake with server 'srv:8443' failed: the server did not answer "
       "in time; nothing was sent)"},
      {failed(Kind::kTimedOut),
       "add user failed! (server 'srv:8443' did not answer in time; the change may have been "
       "made: check with VTRXuserList -u jane)"},
      {failed(Kind::kConnectionLost, "No more data to read."),
       "add user failed! (the connection to server 'srv:8443' ended before a complete reply; the "
       "change may have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kHttpStatus, "504 Gateway Time-out"),
       "add user failed! (server 'srv:8443' answered HTTP 504 Gateway Time-out; the change may "
       "have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kSessionRefused),
       "add user failed! (server 'srv:8443' refused the session: log on again with "
       "VTRXgetToken)"},
      {failed(Kind::kServerError, "Internal error"),
       "add user failed! (server 'srv:8443' answered with an error: Internal error; the change "
       "may have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kUnreadableReply, "bad HTTP reply: bad line ending"),
       "add user failed! (the reply of server 'srv:8443' could not be read: bad HTTP reply: bad "
       "line ending; the change may have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kNoOutcome),
       "add user failed! (the reply of server 'srv:8443' did not say whether the call succeeded; "
       "the change may have been made: check with VTRXuserList -u jane)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, failedChangeLine("add user failed!", c.failure, check));
  }
  EXPECT_EQ(
      "error setting password for user 'jane'. (server 'srv:8443' did not answer in time; "
      "the change may have been made)",
      failedChangeLine("error setting password for user 'jane'.", failed(Kind::kTimedOut), ""));
}

}  // namespace
