#include "common/process/failure_words.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

using Kind = CallFailure::Kind;

CallFailure failed(Kind kind, std::string reason = "", bool requestSent = true) {
  CallFailure failure;
  failure.kind = kind;
  failure.reason = std::move(reason);
  failure.requestSent = requestSent;
  failure.server = "srv";
  failure.port = 8443;
  return failure;
}

CallFailure notConnected(CallFailure::NotConnected why, std::string reason = "") {
  CallFailure failure = failed(Kind::kNotConnected, std::move(reason), false);
  failure.notConnected = why;
  return failure;
}

CallFailure httpStatus(unsigned status, std::string phrase) {
  CallFailure failure = failed(Kind::kHttpStatus);
  failure.status = status;
  failure.statusPhrase = std::move(phrase);
  return failure;
}

CallFailure serverError(std::string message, int32_t type = 0) {
  CallFailure failure = failed(Kind::kServerError);
  failure.serverMessage = std::move(message);
  failure.serverExceptionType = type;
  return failure;
}

CallFailure notThrift(std::string mediaType) {
  CallFailure failure = failed(Kind::kNotThriftReply);
  failure.mediaType = std::move(mediaType);
  return failure;
}

CallFailure refused(TlsRefusal::Kind kind, std::string reason, bool requestSent = false) {
  CallFailure failure = failed(Kind::kTlsRefused, "", requestSent);
  failure.tls = {kind, std::move(reason)};
  return failure;
}

// A certificate that TLS refused for what the verification found of its
// chain.
CallFailure refusedChain(TlsRefusal::Chain chain, std::string reason, std::string issuer = "",
                         std::string validity = "") {
  CallFailure failure = refused(TlsRefusal::Kind::kCertificate, std::move(reason));
  failure.tls.chain = chain;
  failure.tls.issuer = std::move(issuer);
  failure.tls.validity = std::move(validity);
  return failure;
}

using Chain = TlsRefusal::Chain;

// Each cause in the words of every program, and what a changing call adds.
TEST(FailureWords, NameEachCauseAndWhatBecameOfTheChange) {
  const std::string check = checkStep("VTRXuserList -u jane");
  const struct {
    CallFailure failure;
    std::string line;
  } cases[] = {
      {failed(Kind::kNone), "add user failed!"},
      {notConnected(CallFailure::NotConnected::kRefused),
       "add user failed! (connection to server 'srv:8443' failed! (connection refused); nothing "
       "was sent)"},
      {notConnected(CallFailure::NotConnected::kOther, "socket open() error: Permission denied"),
       "add user failed! (connection to server 'srv:8443' failed! (socket open() error: "
       "Permission denied); nothing was sent)"},
      {refused(TlsRefusal::Kind::kCertificateName, "srv"),
       "add user failed! (certificate verification of server 'srv:8443' failed: the certificate "
       "was not issued for 'srv'; nothing was sent)"},
      {refusedChain(Chain::kNoTrustedIssuer, "self-signed certificate"),
       "add user failed! (certificate verification of server 'srv:8443' failed: self-signed "
       "certificate; nothing was sent)"},
      {refusedChain(Chain::kExpired, "certificate has expired", "", "2021-02-03 04:05:06 UTC"),
       "add user failed! (certificate verification of server 'srv:8443' failed: certificate has "
       "expired (the server's certificate expired on 2021-02-03 04:05:06 UTC); nothing was "
       "sent)"},
      {refused(TlsRefusal::Kind::kHandshakeTimedOut, ""),
       "add user failed! (TLS handshake with server 'srv:8443' failed: the server did not answer "
       "in time; nothing was sent)"},
      // An alert after the handshake came after the request left.
      {refused(TlsRefusal::Kind::kCertificateRequired, "certificate required", true),
       "add user failed! (server 'srv:8443' refused the TLS connection: certificate required "
       "(these programs send no client certificate); the change may have been made: check with "
       "VTRXuserList -u jane)"},
      {refused(TlsRefusal::Kind::kAlert, "internal error", true),
       "add user failed! (server 'srv:8443' refused the TLS connection: internal error; the "
       "change may have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kTimedOut),
       "add user failed! (server 'srv:8443' did not answer in time; the change may have been "
       "made: check with VTRXuserList -u jane)"},
      {failed(Kind::kConnectionLost, "No more data to read."),
       "add user failed! (the connection to server 'srv:8443' ended before a complete reply; the "
       "change may have been made: check with VTRXuserList -u jane)"},
      {httpStatus(504, "Gateway Time-out"),
       "add user failed! (server 'srv:8443' answered HTTP 504 Gateway Time-out; the change may "
       "have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kUnauthorized),
       "add user failed! (server 'srv:8443' refused the session: log on again with "
       "VTRXgetToken)"},
      {serverError("Internal error"),
       "add user failed! (server 'srv:8443' answered with an error: Internal error; the change "
       "may have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kUnreadableReply, "bad HTTP reply: bad line ending"),
       "add user failed! (the reply of server 'srv:8443' could not be read: bad HTTP reply: bad "
       "line ending; the change may have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kEmptyReply),
       "add user failed! (the reply of server 'srv:8443' is empty; the change may have been "
       "made: check with VTRXuserList -u jane)"},
      {notThrift("text/html"),
       "add user failed! (the reply of server 'srv:8443' is not a Thrift message: Content-Type "
       "text/html; the change may have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kNotThriftReply),
       "add user failed! (the reply of server 'srv:8443' is not a Thrift message; the change may "
       "have been made: check with VTRXuserList -u jane)"},
      {failed(Kind::kNoOutcome),
       "add user failed! (the reply of server 'srv:8443' did not say whether the call succeeded; "
       "the change may have been made: check with VTRXuserList -u jane)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, failedChangeLine("add user failed!", c.failure, check));
  }
  EXPECT_EQ(
      "error setting password for user 'jane'. (server 'srv:8443' did not answer in time; "
      "the change may have been made: setting the password again is safe)",
      failedChangeLine("error setting password for user 'jane'.", failed(Kind::kTimedOut),
                       setPasswordAgainStep()));
}

// The first line of a program that did not reach the server: what TLS
// refused in place of the program's line, with advice on the issuer only
// for a chain that reaches no trusted issuer, on the first call; a status
// after the program's line.
TEST(FailureWords, TheFirstCallsLineNamesWhatStoppedIt) {
  const TrustAdvice advice{"--cafile FILE or VTRX_CAFILE", ""};
  const TrustAdvice withCaFile{"--cafile FILE or VTRX_CAFILE", "/etc/other-ca.pem"};
  const CallFailure status = httpStatus(403, "Forbidden");
  const CallFailure gateway = httpStatus(504, "Gateway Time-out");
  CallFailure addressRead = refused(TlsRefusal::Kind::kCertificateName, "0177.0.0.1");
  addressRead.tls.address = "127.0.0.1";
  const struct {
    CallFailure failure;
    bool connected;
    TrustAdvice advice;
    std::string line;
  } cases[] = {
      {refusedChain(Chain::kNoTrustedIssuer, "self-signed certificate"), true, advice,
       "certificate verification of server 'srv:8443' failed: self-signed certificate (trust its "
       "issuer with --cafile FILE or VTRX_CAFILE)"},
      {refusedChain(Chain::kNoTrustedIssuer, "self-signed certificate"), true, withCaFile,
       "certificate verification of server 'srv:8443' failed: self-signed certificate (the "
       "certificate was not issued by a CA in '/etc/other-ca.pem')"},
      // The issuer is trusted: what is wrong is the certificate's own.
      {refusedChain(Chain::kExpired, "certificate has expired", "", "2021-02-03 04:05:06 UTC"),
       true, withCaFile,
       "certificate verification of server 'srv:8443' failed: certificate has expired (the "
       "server's certificate expired on 2021-02-03 04:05:06 UTC)"},
      {refusedChain(Chain::kExpired, "certificate has expired", "CN=Corp CA,O=Corp",
                    "2022-07-08 09:10:11 UTC"),
       true, advice,
       "certificate verification of server 'srv:8443' failed: certificate has expired (the "
       "certificate of issuer 'CN=Corp CA,O=Corp' expired on 2022-07-08 09:10:11 UTC)"},
      {refusedChain(Chain::kNotYetValid, "certificate is not yet valid", "",
                    "2097-06-05 04:03:02 UTC"),
       true, advice,
       "certificate verification of server 'srv:8443' failed: certificate is not yet valid (the "
       "server's certificate is valid from 2097-06-05 04:03:02 UTC: this machine's clock may be "
       "wrong)"},
      {refusedChain(Chain::kOther, "unsuitable certificate purpose"), true, advice,
       "certificate verification of server 'srv:8443' failed: unsuitable certificate purpose"},
      {refusedChain(Chain::kOther, "unsuitable certificate purpose"), true, withCaFile,
       "certificate verification of server 'srv:8443' failed: unsuitable certificate purpose"},
      {refused(TlsRefusal::Kind::kCertificateName, "srv"), true, withCaFile,
       "certificate verification of server 'srv:8443' failed: the certificate was not issued for "
       "'srv'"},
      {addressRead, true, advice,
       "certificate verification of server 'srv:8443' failed: the certificate was not issued for "
       "'0177.0.0.1' (read as 127.0.0.1)"},
      {refused(TlsRefusal::Kind::kCertificateName, ""), true, advice,
       "certificate verification of server 'srv:8443' failed: no host name to check the "
       "certificate against"},
      {refused(TlsRefusal::Kind::kTrustedCertificates, "not a regular file"), false, withCaFile,
       "certificate verification of server 'srv:8443' failed: cannot load trusted certificates: "
       "not a regular file"},
      {refused(TlsRefusal::Kind::kHandshake, "unexpected eof while reading"), true, advice,
       "TLS handshake with server 'srv:8443' failed: unexpected eof while reading"},
      {refused(TlsRefusal::Kind::kCertificateRequired, "certificate required", true), true, advice,
       "server 'srv:8443' refused the TLS connection: certificate required (these programs send "
       "no client certificate)"},
      {refused(TlsRefusal::Kind::kNotTls, "wrong version number"), true, advice,
       "TLS handshake with server 'srv:8443' failed: wrong version number (the server did not "
       "answer with TLS: is it an HTTPS port?)"},
      {notConnected(CallFailure::NotConnected::kNoRoute), false, advice,
       "connection to server 'srv:8443' failed! (no route to host)"},
      {notConnected(CallFailure::NotConnected::kNetworkUnreachable), false, advice,
       "connection to server 'srv:8443' failed! (the network is unreachable)"},
      {notConnected(CallFailure::NotConnected::kNoAnswer), false, advice,
       "connection to server 'srv:8443' failed! (it did not answer in time)"},
      {failed(Kind::kTimedOut), true, advice, "server 'srv:8443' did not answer in time"},
      {gateway, true, advice, "server 'srv:8443' answered HTTP 504 Gateway Time-out"},
      {status, true, advice, "not supported (it answered HTTP 403 Forbidden)"},
      {serverError("Internal error"), true, advice,
       "not supported (it answered with an error: Internal error)"},
      {failed(Kind::kUnreadableReply, "bad HTTP reply: bad line ending"), true, advice,
       "not supported (its reply could not be read: bad HTTP reply: bad line ending)"},
      {failed(Kind::kEmptyReply), true, advice, "not supported (its reply is empty)"},
      {notThrift("application/json"), true, advice,
       "not supported (its reply is not a Thrift message: Content-Type application/json)"},
      {failed(Kind::kNotThriftReply), true, advice,
       "not supported (its reply is not a Thrift message)"},
      {failed(Kind::kConnectionLost), true, advice,
       "not supported (the connection to server 'srv:8443' ended before a complete reply)"},
      {failed(Kind::kNone), true, advice, "not supported"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, unreachedLine(c.failure, c.connected, "not supported", c.advice));
  }
}

// The server's exception is named by its message; without one, by the
// library's words for its type, and for a number outside the library's
// types by its words for one it does not know.
TEST(FailureWords, TheServersExceptionWithoutAMessageIsNamedByItsType) {
  const std::string answered = "server 'srv:8443' answered with an error: ";
  const struct {
    CallFailure failure;
    std::string line;
  } cases[] = {
      {serverError("", 5), answered + "TApplicationException: Missing result"},
      {serverError("", 10), answered + "TApplicationException: Unsupported client type"},
      {serverError("", 0), answered + "TApplicationException: Unknown application exception"},
      {serverError("", 11), answered + "TApplicationException: (Invalid exception type)"},
      {serverError("", 16), answered + "TApplicationException: (Invalid exception type)"},
      {serverError("", 0x06000005), answered + "TApplicationException: (Invalid exception type)"},
      {serverError("", -1), answered + "TApplicationException: (Invalid exception type)"},
      {serverError("backend says no", 11), answered + "backend says no"},
      {serverError("backend says no", 5), answered + "backend says no"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, failureCause(c.failure)) << c.failure.serverExceptionType;
  }
}

TEST(FailureWords, AClosedStandardDescriptorThatCannotBeMendedIsNamed) {
  const struct {
    int descriptor;
    int error;
    std::string line;
  } cases[] = {
      {0, EACCES,
       "standard input is closed and '/dev/null' cannot be put in its place: "
       "Permission denied"},
      {1, ENOENT,
       "standard output is closed and '/dev/null' cannot be put in its place: "
       "No such file or directory"},
      {2, EMFILE,
       "standard error is closed and '/dev/null' cannot be put in its place: "
       "Too many open files"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, unmendedDescriptorLine(c.descriptor, "/dev/null", c.error));
  }
}

// A CA file that cannot serve is named after the setting that named it.
TEST(FailureWords, ACaFileThatCannotServeIsNamedAfterItsSetting) {
  const struct {
    CaFileProblem problem;
    std::string line;
  } cases[] = {
      {{"--cafile", "/x.pem", "No such file or directory"},
       "--cafile '/x.pem': cannot load trusted certificates: No such file or directory"},
      {{"VTRX_CAFILE", "/run/fifo", "not a regular file"},
       "VTRX_CAFILE '/run/fifo': cannot load trusted certificates: not a regular file"},
      {{"--cafile", "", ""}, "--cafile '': names no file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, caFileLine(c.problem));
  }
}

}  // namespace
