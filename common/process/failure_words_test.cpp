/*
 * Checks every line that the failure-words functions build, by comparing each with the exact text
 * expected. Small builders at the top turn a kind of failure into a CallFailure for server 'srv'
 * on port 8443, which is why every expected line names 'srv:8443'. Each test holds a table of
 * cases and runs one function over it with EXPECT_EQ: failedChangeLine, failedLogonLine,
 * unreachedLine, failureCause, unspecifiedServerLine, unmendedDescriptorLine, caFileLine and the
 * password-prompt lines. These tables are where the lines are set out cause by cause, so a change
 * to the wording must change them as well.
 */
#include "common/process/failure_words.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tls/trusted_certificates.h"

namespace {

using F = CallFailure;
using Certificate = TlsRefusal::Certificate;

// The failure of a call to server 'srv:8443' of kind, the request sent or not.
CallFailure failed(F::Kind kind, bool requestSent = true) {
  // The kind is moved into the failure, so a builder can pass any kind the CallFailure constructor
  // accepts, including a TlsRefusal or a NotConnected value.
  CallFailure failure(std::move(kind));
  // requestSent decides what failedChangeLine adds after the cause: false gives "nothing was
  // sent", true gives "the change may have been made" and the next step.
  failure.requestSent = requestSent;
  // server and port are the only place the expected lines get 'srv:8443' from; changing either
  // here changes every expected line in the file.
  failure.server = "srv";
  failure.port = 8443;
  return failure;
}

// What TLS refused, before the request left unless said otherwise.
CallFailure refused(TlsRefusal refusal, bool requestSent = false) {
  // Unlike failed, requestSent defaults to false here, because most refusals happen during the
  // handshake, before the request leaves; a refusal that follows the handshake passes true.
  return failed(std::move(refusal), requestSent);
}

// libraryWords, when given, replace the words for cause in parentheses: kOther with "socket open()
// error: ..." shows those words, while kRefused with none shows "connection refused".
CallFailure notConnected(F::NotConnected::Cause cause, std::string libraryWords = "") {
  // A connection that never opened cannot have sent anything, so requestSent is always false, and
  // a changing call reads "nothing was sent".
  return failed(F::NotConnected{cause, std::move(libraryWords)}, false);
}

// type defaults to 0; with an empty message, failureCause then names the type and reads
// "TApplicationException: Unknown application exception".
CallFailure serverError(std::string message, int32_t type = 0) {
  return failed(F::ServerError{std::move(message), type});
}

// A certificate that TLS refused for host, issued for names (the first
// three listed, count in all).
CallFailure refusedName(std::string host, std::vector<std::string> names, size_t count,
                        std::string address = "") {
  // address empty means the host was not read as a different address, so the line gets no "read as
  // ..." part; count may be larger than names.size(), and the difference is shown as "and N more".
  return refused(
      TlsRefusal::CertificateName{std::move(host), std::move(address), std::move(names), count});
}

// A certificate whose chain reaches no trusted issuer, for OpenSSL's reason.
CallFailure refusedChain(std::string reason, Certificate::Chain chain) {
  // chain tells where the chain stopped or why it failed; reason is OpenSSL's text and always
  // opens the cause after "failed: ".
  return refused(Certificate{std::move(reason), std::move(chain)});
}

// A chain that stops at unsentIssuer, an issuer whose certificate the
// server did not send.
CallFailure refusedAtUnsentIssuer(std::string unsentIssuer) {
  // Only the first of the three NoTrustedIssuer fields is set, so the line says the server did not
  // send that issuer's certificate.
  return refusedChain("unable to get local issuer certificate",
                      Certificate::NoTrustedIssuer{std::move(unsentIssuer), "", ""});
}

// A chain that stops past a trusted CA, at untrustedIssuer, the issuer
// of that CA, which is not trusted.
CallFailure refusedAtUntrustedIssuer(std::string untrustedIssuer) {
  // Only the second field is set: the chain went past a trusted CA, so the advice names that
  // issuer as not trusted instead of saying no CA of the file issued the certificate.
  return refusedChain("unable to get issuer certificate",
                      Certificate::NoTrustedIssuer{"", std::move(untrustedIssuer), ""});
}

// A chain that ends at untrustedRoot, a self-signed root that the server
// sent and that is not trusted.
CallFailure refusedAtUntrustedRoot(std::string untrustedRoot) {
  // Only the third field is set, so the line says the chain ends at that root rather than stopping
  // at an issuer.
  return refusedChain("self-signed certificate in certificate chain",
                      Certificate::NoTrustedIssuer{"", "", std::move(untrustedRoot)});
}

// Each cause in the words of every program, and what a changing call adds.
TEST(FailureWords, NameEachCauseAndWhatBecameOfTheChange) {
  // The same step is passed to every case, so the table also shows which causes drop it:
  // Unauthorized ends with "log on again" and None gives the failed line alone.
  const NextStep check = NextStep::checkListing("VTRXuserList -u jane");
  // Each case pairs a failure with the whole line that failedChangeLine must build for "add user
  // failed!".
  const struct {
    CallFailure failure;
    std::string line;
  } cases[] = {
      {failed(F::None{}), "add user failed!"},
      {notConnected(F::NotConnected::Cause::kRefused),
       "add user failed! (connection to server 'srv:8443' failed! (connection refused); nothing "
       "was sent)"},
      {notConnected(F::NotConnected::Cause::kOther, "socket open() error: Permission denied"),
       "add user failed! (connection to server 'srv:8443' failed! (socket open() error: "
       "Permission denied); nothing was sent)"},
      {refusedName("srv", {"vtrx.example.org"}, 1),
       "add user failed! (certificate verification of server 'srv:8443' failed: the certificate "
       "was not issued for 'srv' (it was issued for 'vtrx.example.org'); nothing was sent)"},
      {refusedAtUnsentIssuer("CN=VTRX test intermediate CA"),
       "add user failed! (certificate verification of server 'srv:8443' failed: unable to get "
       "local issuer certificate (the chain stops at issuer 'CN=VTRX test intermediate CA', "
       "whose certificate the server did not send); nothing was sent)"},
      {refusedChain("self-signed certificate", Certificate::NoTrustedIssuer{}),
       "add user failed! (certificate verification of server 'srv:8443' failed: self-signed "
       "certificate; nothing was sent)"},
      {refusedAtUntrustedIssuer("CN=VTRX test server CA"),
       "add user failed! (certificate verification of server 'srv:8443' failed: unable to get "
       "issuer certificate (the chain stops at issuer 'CN=VTRX test server CA', whose "
       "certificate is not trusted); nothing was sent)"},
      {refusedChain("certificate has expired", Certificate::Expired{"", "2021-02-03 04:05:06 UTC"}),
       "add user failed! (certificate verification of server 'srv:8443' failed: certificate has "
       "expired (the server's certificate expired on 2021-02-03 04:05:06 UTC: this machine's "
       "clock may be wrong); nothing was sent)"},
      {refused(TlsRefusal::HandshakeTimedOut{}),
       "add user failed! (TLS handshake with server 'srv:8443' failed: the server did not answer "
       "in time; nothing was sent)"},
      // An alert after the handshake came after the request left.
      {refused(TlsRefusal::CertificateRequired{"certificate required"}, true),
       "add user failed! (server 'srv:8443' refused the TLS connection: certificate required "
       "(these programs send no client certificate); the change may have been made: check with "
       "VTRXuserList -u jane)"},
      {refused(TlsRefusal::Alert{"internal error"}, true),
       "add user failed! (server 'srv:8443' refused the TLS connection: internal error; the "
       "change may have been made: check with VTRXuserList -u jane)"},
      {failed(F::TimedOut{}),
       "add user failed! (server 'srv:8443' did not answer in time; the change may have been "
       "made: check with VTRXuserList -u jane)"},
      {failed(F::ConnectionLost{"No more data to read."}),
       "add user failed! (the connection to server 'srv:8443' ended before a complete reply; the "
       "change may have been made: check with VTRXuserList -u jane)"},
      {failed(F::HttpStatus{504, "Gateway Time-out"}),
       "add user failed! (server 'srv:8443' answered HTTP 504 Gateway Time-out; the change may "
       "have been made: check with VTRXuserList -u jane)"},
      {failed(F::Unauthorized{}),
       "add user failed! (server 'srv:8443' refused the session: log on again with "
       "VTRXgetToken)"},
      {serverError("Internal error"),
       "add user failed! (server 'srv:8443' answered with an error: Internal error; the change "
       "may have been made: check with VTRXuserList -u jane)"},
      {failed(F::UnreadableReply{reply_fault::BadLineEnding{}}),
       "add user failed! (the reply of server 'srv:8443' could not be read: bad HTTP reply: bad "
       "line ending; the change may have been made: check with VTRXuserList -u jane)"},
      {failed(F::CutShortReply{}),
       "add user failed! (the reply of server 'srv:8443' could not be read: it holds less than it "
       "announces; the change may have been made: check with VTRXuserList -u jane)"},
      {failed(F::EmptyReply{}),
       "add user failed! (the reply of server 'srv:8443' is empty; the change may have been "
       "made: check with VTRXuserList -u jane)"},
      {failed(F::NotThriftReply{"text/html"}),
       "add user failed! (the reply of server 'srv:8443' is not a Thrift message: Content-Type "
       "text/html; the change may have been made: check with VTRXuserList -u jane)"},
      {failed(F::NotThriftReply{}),
       "add user failed! (the reply of server 'srv:8443' is not a Thrift message; the change may "
       "have been made: check with VTRXuserList -u jane)"},
      {failed(F::NoOutcome{}),
       "add user failed! (the reply of server 'srv:8443' did not say whether the call succeeded; "
       "the change may have been made: check with VTRXuserList -u jane)"},
  };
  // Every case goes through one call with the same failed line and step, so the cases differ only
  // in the cause and in requestSent.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, failedChangeLine("add user failed!", c.failure, check));
  }
  // With setPasswordAgain the words after "may have been made" are "setting the password again is
  // safe", and no command is named, since listingCommand is empty.
  EXPECT_EQ(
      "error setting password for user 'jane'. (server 'srv:8443' did not answer in time; "
      "the change may have been made: setting the password again is safe)",
      failedChangeLine("error setting password for user 'jane'.", failed(F::TimedOut{}),
                       NextStep::setPasswordAgain()));
  // A change that names no step leaves the words there.
  EXPECT_EQ(
      "add user failed! (server 'srv:8443' did not answer in time; the change may have been made)",
      failedChangeLine("add user failed!", failed(F::TimedOut{}), NextStep()));
}

// A log-on that failed: the program's line when the server refused the
// user and password, the cause after "error: " otherwise.
TEST(FailureWords, AFailedLogonNamesWhatStoppedIt) {
  // The refused line is returned as it is for Unauthorized; every other failure gives "error: "
  // followed by the cause.
  const std::string refusedLine = "user has no admin rights or username or password is wrong";
  const struct {
    CallFailure failure;
    std::string line;
  } cases[] = {
      {failed(F::Unauthorized{}), refusedLine},
      {failed(F::TimedOut{}), "error: server 'srv:8443' did not answer in time"},
      {serverError("Internal error"),
       "error: server 'srv:8443' answered with an error: Internal error"},
      {failed(F::ConnectionLost{}),
       "error: the connection to server 'srv:8443' ended before a complete reply"},
  };
  // ConnectionLost built with no words still names the server, so the words given to the kind are
  // not what the line is made of.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, failedLogonLine(c.failure, refusedLine));
  }
}

// The first line of a program that did not reach the server: what TLS
// refused in place of the program's line, with advice on the issuer only
// for a chain that reaches no trusted issuer, on the first call; a status
// after the program's line.
TEST(FailureWords, TheFirstCallsLineNamesWhatStoppedIt) {
  // The third TrustAdvice field is left empty here, so only whether caFile is empty chooses the
  // advice: empty gives "trust its issuer with" and the options, a file gives "not issued by a CA
  // in" and that file.
  const TrustAdvice advice{"--cafile FILE or VTRX_CAFILE", ""};
  const TrustAdvice withCaFile{"--cafile FILE or VTRX_CAFILE", "/etc/other-ca.pem"};
  // A two-field HttpStatus leaves the page words empty, so no " saying ..." follows; 403 is a
  // front-end's refusal and 504 a server's trouble, so each stands in place of the program's line.
  const CallFailure status = failed(F::HttpStatus{403, "Forbidden"});
  const CallFailure gateway = failed(F::HttpStatus{504, "Gateway Time-out"});
  const struct {
    CallFailure failure;
    TrustAdvice advice;
    std::string line;
  } cases[] = {
      {refusedChain("self-signed certificate", Certificate::NoTrustedIssuer{}), advice,
       "certificate verification of server 'srv:8443' failed: self-signed certificate (trust its "
       "issuer with --cafile FILE or VTRX_CAFILE)"},
      {refusedChain("self-signed certificate", Certificate::NoTrustedIssuer{}), withCaFile,
       "certificate verification of server 'srv:8443' failed: self-signed certificate (the "
       "certificate was not issued by a CA in '/etc/other-ca.pem')"},
      // The issuer is trusted: what is wrong is the certificate's own.
      {refusedChain("certificate has expired", Certificate::Expired{"", "2021-02-03 04:05:06 UTC"}),
       withCaFile,
       "certificate verification of server 'srv:8443' failed: certificate has expired (the "
       "server's certificate expired on 2021-02-03 04:05:06 UTC: this machine's clock may be "
       "wrong)"},
      {refusedChain("certificate has expired",
                    Certificate::Expired{"CN=Corp CA,O=Corp", "2022-07-08 09:10:11 UTC"}),
       advice,
       "certificate verification of server 'srv:8443' failed: certificate has expired (the "
       "certificate of issuer 'CN=Corp CA,O=Corp' expired on 2022-07-08 09:10:11 UTC: this "
       "machine's clock may be wrong)"},
      {refusedChain("certificate is not yet valid",
                    Certificate::NotYetValid{"", "2097-06-05 04:03:02 UTC"}),
       advice,
       "certificate verification of server 'srv:8443' failed: certificate is not yet valid (the "
       "server's certificate is valid from 2097-06-05 04:03:02 UTC: this machine's clock may be "
       "wrong)"},
      {refusedChain("unsuitable certificate purpose", Certificate::Other{}), advice,
       "certificate verification of server 'srv:8443' failed: unsuitable certificate purpose"},
      {refusedChain("unsuitable certificate purpose", Certificate::Other{}), withCaFile,
       "certificate verification of server 'srv:8443' failed: unsuitable certificate purpose"},
      // The issuer where the chain stops follows the advice.
      {refusedAtUnsentIssuer("CN=VTRX test intermediate CA"), advice,
       "certificate verification of server 'srv:8443' failed: unable to get local issuer "
       "certificate (trust its issuer with --cafile FILE or VTRX_CAFILE: the chain stops at "
       "issuer 'CN=VTRX test intermediate CA', whose certificate the server did not send)"},
      {refusedAtUnsentIssuer("CN=VTRX test intermediate CA"), withCaFile,
       "certificate verification of server 'srv:8443' failed: unable to get local issuer "
       "certificate (the certificate was not issued by a CA in '/etc/other-ca.pem': the chain "
       "stops at issuer 'CN=VTRX test intermediate CA', whose certificate the server did not "
       "send)"},
      {refusedName("srv", {"localhost"}, 1), withCaFile,
       "certificate verification of server 'srv:8443' failed: the certificate was not issued for "
       "'srv' (it was issued for 'localhost')"},
      {refusedName("0177.0.0.1", {"localhost"}, 1, "127.0.0.1"), advice,
       "certificate verification of server 'srv:8443' failed: the certificate was not issued for "
       "'0177.0.0.1' (read as 127.0.0.1; it was issued for 'localhost')"},
      {refused(TlsRefusal::CertificateName{}), advice,
       "certificate verification of server 'srv:8443' failed: no host name to check the "
       "certificate against"},
      {refused(TlsRefusal::Handshake{"unexpected eof while reading"}), advice,
       "TLS handshake with server 'srv:8443' failed: unexpected eof while reading"},
      {refused(TlsRefusal::CertificateRequired{"certificate required"}), advice,
       "server 'srv:8443' refused the TLS connection: certificate required (these programs send "
       "no client certificate)"},
      {refused(TlsRefusal::NotTls{"wrong version number"}), advice,
       "TLS handshake with server 'srv:8443' failed: wrong version number (the server did not "
       "answer with TLS: is it an HTTPS port?)"},
      {notConnected(F::NotConnected::Cause::kNoRoute), advice,
       "connection to server 'srv:8443' failed! (no route to host)"},
      {notConnected(F::NotConnected::Cause::kNetworkUnreachable), advice,
       "connection to server 'srv:8443' failed! (the network is unreachable)"},
      {notConnected(F::NotConnected::Cause::kNoAnswer), advice,
       "connection to server 'srv:8443' failed! (it did not answer in time)"},
      {failed(F::TimedOut{}), advice, "server 'srv:8443' did not answer in time"},
      {gateway, advice, "server 'srv:8443' answered HTTP 504 Gateway Time-out"},
      {status, advice, "server 'srv:8443' answered HTTP 403 Forbidden"},
      {failed(F::HttpStatus{404, "Not Found"}), advice,
       "not supported (it answered HTTP 404 Not Found)"},
      {serverError("Internal error"), advice,
       "not supported (it answered with an error: Internal error)"},
      {failed(F::UnreadableReply{reply_fault::BadLineEnding{}}), advice,
       "not supported (its reply could not be read: bad HTTP reply: bad line ending)"},
      {failed(F::CutShortReply{}), advice,
       "not supported (its reply could not be read: it holds less than it announces)"},
      {failed(F::EmptyReply{}), advice, "not supported (its reply is empty)"},
      {failed(F::NotThriftReply{"application/json"}), advice,
       "not supported (its reply is not a Thrift message: Content-Type application/json)"},
      {failed(F::NotThriftReply{}), advice, "not supported (its reply is not a Thrift message)"},
      {failed(F::ConnectionLost{}), advice,
       "not supported (the connection to server 'srv:8443' ended before a complete reply)"},
      {failed(F::None{}), advice, "not supported"},
  };
  // unsupportedMessage is "not supported" throughout: a line that does not start with it shows
  // that the cause took its place, and "not supported (...)" shows a cause that only follows it.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, unreachedLine(c.failure, "not supported", c.advice));
  }
  // A later connection's refusal carries no advice.
  EXPECT_EQ(
      "certificate verification of server 'srv:8443' failed: unable to get local issuer "
      "certificate (the chain stops at issuer 'CN=VTRX test intermediate CA', whose certificate "
      "the server did not send)",
      failureCause(refusedAtUnsentIssuer("CN=VTRX test intermediate CA")));
}

// A status names what its page said, but where it is a server's trouble,
// whose page (a gateway's) says no more than its status, or where the words
// only repeat the status. On the first call a front-end's refusal of the
// request stands alone; a status that says the service is not on its path
// (404, 405, 501, and any other but a server's trouble) follows the
// program's line.
TEST(FailureWords, AStatusNamesWhatItsPageSaid) {
  // This advice is passed to unreachedLine only because the call needs one; no status line in this
  // test carries trust advice.
  const TrustAdvice advice{"--cafile FILE or VTRX_CAFILE", ""};
  // Statuses that stand alone on the first call, the front-end refusals and the server troubles,
  // start with this prefix.
  const std::string srv = "server 'srv:8443' answered HTTP ";
  // Statuses that follow the program's line start with this prefix, and their expected lines close
  // with ")".
  const std::string it = "not supported (it answered HTTP ";
  // 199 bytes and a character of 3 that crosses the 200th.
  const std::string longWords = std::string(199, 'w') + "â¬" + "tail";
  // Each status carries code, reason and page words, so the table shows at once when the page
  // words are named and whether the line replaces or follows "not supported".
  const struct {
    F::HttpStatus status;
    std::string firstLine;
  } cases[] = {
      {{400, "Bad Request", "400 No required SSL certificate was sent"},
       srv + "400 Bad Request saying '400 No required SSL certificate was sent'"},
      {{403, "Forbidden", "403 Forbidden: Request forbidden by administrative rules."},
       srv + "403 Forbidden saying '403 Forbidden: Request forbidden by administrative rules.'"},
      {{401, "Unauthorized", ""}, srv + "401 Unauthorized"},
      {{407, "Proxy Authentication Required", "Log in first"},
       srv + "407 Proxy Authentication Required saying 'Log in first'"},
      {{421, "Misdirected Request", ""}, srv + "421 Misdirected Request"},
      {{429, "Too Many Requests", "Slow down"}, srv + "429 Too Many Requests saying 'Slow down'"},
      {{404, "Not Found", "404 not found"}, it + "404 Not Found)"},
      {{404, "Not Found", "Not Found"}, it + "404 Not Found)"},
      {{404, "", "404"}, it + "404)"},
      {{405, "Method Not Allowed", "Only GET here"},
       it + "405 Method Not Allowed saying 'Only GET here')"},
      {{501, "Not Implemented", "POST is not implemented"},
       it + "501 Not Implemented saying 'POST is not implemented')"},
      {{302, "Found", "Moved to the login portal"},
       it + "302 Found saying 'Moved to the login portal')"},
      {{502, "Bad Gateway", "502 Bad Gateway"}, srv + "502 Bad Gateway"},
      {{503, "Service Unavailable",
        "503 Service Unavailable: No server is available to handle this request."},
       srv + "503 Service Unavailable"},
      {{500, "Internal Server Error", "Oops"}, srv + "500 Internal Server Error"},
      {{403, "Forbidden", longWords},
       srv + "403 Forbidden saying '" + std::string(199, 'w') + "...'"},
  };
  // The streamed code and page words name the case that failed, since many cases share one
  // expected prefix.
  for (const auto& c : cases) {
    EXPECT_EQ(c.firstLine, unreachedLine(failed(c.status), "not supported", advice))
        << c.status.code << " " << c.status.pageWords;
  }
  // The same page words are named by failedChangeLine and failedLogonLine too, so the rule for "
  // saying '...'" belongs to the cause, not only to the first call.
  const CallFailure forbidden =
      failed(F::HttpStatus{403, "Forbidden", "Request forbidden by administrative rules."});
  // 403 comes after the request left (requestSent is true by default), so the line adds that the
  // change may have been made and the check command.
  EXPECT_EQ(
      "add user failed! (server 'srv:8443' answered HTTP 403 Forbidden saying 'Request forbidden "
      "by administrative rules.'; the change may have been made: check with VTRXuserList -u "
      "jane)",
      failedChangeLine("add user failed!", forbidden,
                       NextStep::checkListing("VTRXuserList -u jane")));
  EXPECT_EQ(
      "error: server 'srv:8443' answered HTTP 403 Forbidden saying 'Request forbidden by "
      "administrative rules.'",
      failedLogonLine(forbidden, "refused"));
}

// A chain that reaches no trusted issuer, by where it stops, on the first
// call with each advice (the system's store, a CA file, the system's store
// with SSL_CERT_FILE naming a file that does not exist) and on a later
// connection (no advice): every line true for where the chain stopped. A
// chain that stops past a trusted CA never says that no CA of the file
// issued the certificate: it names the CA's issuer and where it is missing.
// One that ends at a root the server sent names the root.
TEST(FailureWords, AChainWithoutATrustedIssuerSaysWhereItStops) {
  // Three advices: the system's store, a CA file, and the system's store read without the missing
  // file that SSL_CERT_FILE named.
  const TrustAdvice system{"--cafile FILE or VTRX_CAFILE", "", ""};
  const TrustAdvice caFile{"--cafile FILE or VTRX_CAFILE", "inter.pem", ""};
  const TrustAdvice missing{"--cafile FILE or VTRX_CAFILE", "", "/etc/ssl/gone.pem"};
  // Shadows the builder failed inside this test; every expected line is this prefix plus the
  // table's text.
  const std::string failed = "certificate verification of server 'srv:8443' failed: ";
  // A reason with an empty NoTrustedIssuer names no issuer or root, so only the reason shows, plus
  // the missing-file note when there is one.
  const CallFailure selfSigned =
      refusedChain("self-signed certificate", Certificate::NoTrustedIssuer{});
  const CallFailure selfSignedInChain = refusedAtUntrustedRoot("CN=Root");
  const CallFailure unsent = refusedAtUnsentIssuer("CN=Inter");
  const CallFailure untrusted = refusedAtUntrustedIssuer("CN=Root");
  // A null advice sends the case to failureCause, the words of a later connection; any other goes
  // to unreachedLine.
  const struct {
    CallFailure failure;
    const TrustAdvice* advice;  // null: a later connection
    std::string line;           // after "failed: "
  } cases[] = {
      {untrusted, &caFile,
       "unable to get issuer certificate (the chain stops at issuer 'CN=Root', whose certificate "
       "is not in 'inter.pem')"},
      {untrusted, &system,
       "unable to get issuer certificate (the chain stops at issuer 'CN=Root', whose certificate "
       "is not trusted: trust it with --cafile FILE or VTRX_CAFILE)"},
      {untrusted, &missing,
       "unable to get issuer certificate (SSL_CERT_FILE '/etc/ssl/gone.pem' names a file that "
       "does not exist: the chain stops at issuer 'CN=Root', whose certificate is not trusted)"},
      {untrusted, nullptr,
       "unable to get issuer certificate (the chain stops at issuer 'CN=Root', whose certificate "
       "is not trusted)"},
      {unsent, &caFile,
       "unable to get local issuer certificate (the certificate was not issued by a CA in "
       "'inter.pem': the chain stops at issuer 'CN=Inter', whose certificate the server did not "
       "send)"},
      {unsent, &system,
       "unable to get local issuer certificate (trust its issuer with --cafile FILE or "
       "VTRX_CAFILE: the chain stops at issuer 'CN=Inter', whose certificate the server did not "
       "send)"},
      {unsent, &missing,
       "unable to get local issuer certificate (SSL_CERT_FILE '/etc/ssl/gone.pem' names a file "
       "that does not exist: the chain stops at issuer 'CN=Inter', whose certificate the server "
       "did not send)"},
      {unsent, nullptr,
       "unable to get local issuer certificate (the chain stops at issuer 'CN=Inter', whose "
       "certificate the server did not send)"},
      {selfSignedInChain, &caFile,
       "self-signed certificate in certificate chain (the certificate was not issued by a CA in "
       "'inter.pem': the chain ends at root 'CN=Root', whose certificate is not trusted)"},
      {selfSignedInChain, &system,
       "self-signed certificate in certificate chain (trust its issuer with --cafile FILE or "
       "VTRX_CAFILE: the chain ends at root 'CN=Root', whose certificate is not trusted)"},
      {selfSignedInChain, &missing,
       "self-signed certificate in certificate chain (SSL_CERT_FILE '/etc/ssl/gone.pem' names a "
       "file that does not exist: the chain ends at root 'CN=Root', whose certificate is not "
       "trusted)"},
      {selfSignedInChain, nullptr,
       "self-signed certificate in certificate chain (the chain ends at root 'CN=Root', whose "
       "certificate is not trusted)"},
      {selfSigned, &missing,
       "self-signed certificate (SSL_CERT_FILE '/etc/ssl/gone.pem' names a file that does not "
       "exist)"},
      {selfSigned, nullptr, "self-signed certificate"},
  };
  for (const auto& c : cases) {
    // Both branches must give the same prefix, so with or without advice the cause starts with the
    // reason from OpenSSL.
    EXPECT_EQ(failed + c.line, c.advice == nullptr
                                   ? failureCause(c.failure)
                                   : unreachedLine(c.failure, "not supported", *c.advice));
  }
  // The issuer past a trusted CA, and the root, are cut short as every
  // subject is.
  const std::string subject = "CN=" + std::string(300, 'r');
  // The subject is "CN=" plus 300 bytes, 303 in all; the cut keeps its first 256 bytes, counting
  // the "CN=", and adds "...".
  EXPECT_EQ(failed + "unable to get issuer certificate (the chain stops at issuer '" +
                subject.substr(0, 256) + "...', whose certificate is not trusted)",
            failureCause(refusedAtUntrustedIssuer(subject)));
  // The root is cut at the same 256 bytes as the issuer, so both fields of NoTrustedIssuer go
  // through one limit.
  EXPECT_EQ(failed + "self-signed certificate in certificate chain (the chain ends at root '" +
                subject.substr(0, 256) + "...', whose certificate is not trusted)",
            failureCause(refusedAtUntrustedRoot(subject)));
}

// The unspecified address names no server; a host written otherwise is
// followed by the address read, as in a name refusal.
TEST(FailureWords, TheUnspecifiedAddressNamesNoServer) {
  // address is what the resolver made of server; it is named only when it differs from server as
  // written.
  const struct {
    std::string server;
    std::string address;
    std::string line;
  } cases[] = {
      {"0.0.0.0", "0.0.0.0", "server '0.0.0.0:443' names no server: it is the unspecified address"},
      {"0x0", "0.0.0.0",
       "server '0x0:443' names no server: it is the unspecified address (read as 0.0.0.0)"},
      {"0", "0.0.0.0",
       "server '0:443' names no server: it is the unspecified address (read as 0.0.0.0)"},
      {"::", "::", "server ':::443' names no server: it is the unspecified address"},
      {"0::0",
       "::", "server '0::0:443' names no server: it is the unspecified address (read as ::)"},
      {"::ffff:0.0.0.0", "::ffff:0.0.0.0",
       "server '::ffff:0.0.0.0:443' names no server: it is the unspecified address"},
  };
  // serverNamed joins host and port with ':' and adds no brackets, so "::" reads ':::443' and the
  // IPv6 forms are not set apart from the port.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, unspecifiedServerLine(c.server, 443, c.address));
  }
}

// A certificate not issued for the host names what it was issued for:
// three names at most, then how many more; each name quoted as it is, a
// long one cut short; the address a host was read as first.
TEST(FailureWords, ANameRefusalNamesWhatTheCertificateWasIssuedFor) {
  using std::string_literals::operator""s;
  // Shadows the builder failed inside this test; each expected line is this prefix and the name
  // refusal after it.
  const std::string failed = "certificate verification of server 'srv:8443' failed: ";
  // 256 bytes is the longest name shown whole; x256 plus one more byte is cut back to x256 and
  // "...".
  const std::string x256(256, 'x');
  // Each case passes the names shown and the count of all names, so 3 names with count 5 must read
  // "and 2 more", and count 0 with no names "no name".
  const struct {
    CallFailure failure;
    std::string line;
  } cases[] = {
      {refusedName("localhost", {"vtrx.example.org"}, 1),
       failed + "the certificate was not issued for 'localhost' (it was issued for "
                "'vtrx.example.org')"},
      {refusedName("srv", {"a.example", "b.example", "10.0.0.1"}, 3),
       failed + "the certificate was not issued for 'srv' (it was issued for 'a.example', "
                "'b.example', '10.0.0.1')"},
      {refusedName("srv", {"a.example", "b.example", "10.0.0.1"}, 5),
       failed + "the certificate was not issued for 'srv' (it was issued for 'a.example', "
                "'b.example', '10.0.0.1' and 2 more)"},
      {refusedName("srv", {}, 0),
       failed + "the certificate was not issued for 'srv' (it was issued for no name)"},
      {refusedName("0177.0.0.1", {"177.0.0.1", "localhost"}, 2, "127.0.0.1"),
       failed + "the certificate was not issued for '0177.0.0.1' (read as 127.0.0.1; it was "
                "issued for '177.0.0.1', 'localhost')"},
      {refusedName("0177.0.0.1", {}, 0, "127.0.0.1"),
       failed + "the certificate was not issued for '0177.0.0.1' (read as 127.0.0.1; it was "
                "issued for no name)"},
      // Any bytes are the line's (shownOnStandardError escapes them on a
      // terminal); 256 bytes of a name at most, never part of a character.
      {refusedName("srv", {"a\0b'\n"s, x256, x256 + "y"}, 3),
       failed + "the certificate was not issued for 'srv' (it was issued for 'a\0b'\n', '"s + x256 +
           "', '" + x256 + "...')"},
      {refusedName("srv",
                   {std::string(255, 'x') + "\xc3\xa9", std::string(254, 'x') + "\xe2\x82\xac"}, 2),
       failed + "the certificate was not issued for 'srv' (it was issued for '" +
           std::string(255, 'x') + "...', '" + std::string(254, 'x') + "...')"},
  };
  // failureCause alone is used: a name refusal reads the same on a first call and later, as the
  // chain cases without advice show.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, failureCause(c.failure));
  }
}

// A subject read from a certificate is cut as a name is.
TEST(FailureWords, AnIssuersSubjectIsCutShortAsANameIs) {
  // 303 bytes, so the 256-byte cut falls inside the subject and "..." must follow.
  const std::string subject = "CN=" + std::string(300, 'c');
  // shown is what both the unsent issuer and the expired issuer must read, quotes included.
  const std::string shown = "'" + subject.substr(0, 256) + "...'";
  // An unsent issuer names its subject through the same cut as a certificate name.
  EXPECT_EQ(
      "certificate verification of server 'srv:8443' failed: unable to get local issuer "
      "certificate (the chain stops at issuer " +
          shown + ", whose certificate the server did not send)",
      failureCause(refusedAtUnsentIssuer(subject)));
  // An Expired with a non-empty subject names the issuer's certificate, not the server's, and cuts
  // that subject the same way.
  EXPECT_EQ(
      "certificate verification of server 'srv:8443' failed: certificate has expired (the "
      "certificate of issuer " +
          shown + " expired on 2022-07-08 09:10:11 UTC: this machine's clock may be wrong)",
      failureCause(refusedChain("certificate has expired",
                                Certificate::Expired{subject, "2022-07-08 09:10:11 UTC"})));
}

// The server's exception is named by its message; without one, by the
// library's words for its type, and for a number outside the library's
// types by its words for one it does not know.
TEST(FailureWords, TheServersExceptionWithoutAMessageIsNamedByItsType) {
  // A non-empty message is shown as it is; only an empty one falls back to the words for the type.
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
  // Streaming exceptionType names the failing case; std::get throws if the kind is not a
  // ServerError, which every case here is.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, failureCause(c.failure))
        << std::get<CallFailure::ServerError>(c.failure.kind).exceptionType;
  }
}

// Each kind of unreadable reply in its words: the bound or the type code it
// holds, the words of the library or exception that found it.
TEST(FailureWords, AnUnreadableReplyIsNamedByWhatWasFound) {
  namespace R = reply_fault;
  using Record = R::NamelessRecord::Record;
  // Every fault goes after this prefix; only the words after it differ by fault.
  const std::string unreadable = "the reply of server 'srv:8443' could not be read: ";
  const struct {
    ReplyFault fault;
    std::string words;
  } cases[] = {
      {R::HeaderTooLong{65536}, "bad HTTP reply: headers longer than 65536 bytes"},
      {R::RequestHeadersTooLong{1048576}, "bad HTTP reply: more than 1048576 bytes of headers"},
      {R::ChunkExtrasTooLong{65536},
       "bad HTTP reply: chunk extensions and trailers longer than 65536 bytes"},
      {R::BodyTooLarge{268435456}, "HTTP reply body larger than 268435456 bytes"},
      {R::BadLineEnding{}, "bad HTTP reply: bad line ending"},
      {R::UnofferedTransferCoding{}, "bad HTTP reply: a transfer coding other than chunked"},
      {R::ParserRefusal{"bad Content-Length"}, "bad HTTP reply: bad Content-Length"},
      {R::UnknownTypeCode{-7}, "unknown type code -7"},
      {R::UnknownTypeCode{20}, "unknown type code 20"},
      {R::NamelessRecord{Record::kUser}, "a user without a name"},
      {R::NamelessRecord{Record::kGroup}, "a group without a name"},
      {R::ThriftFinding{"TProtocolException: Exceeded size limit"},
       "TProtocolException: Exceeded size limit"},
      {R::OtherException{"std::bad_alloc"}, "std::bad_alloc"},
      {R::UnknownException{}, "unknown error"},
  };
  // Each fault is wrapped in UnreadableReply and a call built by failed, so the cases differ only
  // in the words after the prefix.
  for (const auto& c : cases) {
    EXPECT_EQ(unreadable + c.words, failureCause(failed(F::UnreadableReply{c.fault})));
  }
  // kUnknown with no library words still gets words of its own, the same "unknown error" as
  // UnknownException.
  EXPECT_EQ("connection to server 'srv:8443' failed! (unknown error)",
            failureCause(notConnected(F::NotConnected::Cause::kUnknown)));
}

// The descriptor number picks the stream's name: 0 is standard input, 1 standard output and 2
// standard error.
TEST(FailureWords, AClosedStandardDescriptorThatCannotBeMendedIsNamed) {
  // error is an errno value; the line ends with the system's text for it, e.g. EACCES reads
  // "Permission denied".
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
  // The null device is named in quotes as passed, so another path shows in its place.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, unmendedDescriptorLine(c.descriptor, "/dev/null", c.error));
  }
}

// A file of trusted certificates that cannot serve is named after the
// setting that named it, the system store's as well, with what is wrong in
// it, where, and the step that mends it where there is one.
TEST(FailureWords, ACaFileThatCannotServeIsNamedAfterItsSetting) {
  namespace fault = trust_file_fault;
  // A BlockPlace holds the PEM block's label, its certificate number and the line where it starts;
  // number 0, as with the CRL block, makes the line name the label ("the 'X509 CRL' block")
  // instead of "certificate N".
  const auto place = [](std::string label, int certificate, int line) {
    return fault::BlockPlace{std::move(label), certificate, line};
  };
  // Each line is the setting, the quoted file, this text, then what is wrong, except the empty
  // path, which reads "names no file".
  const std::string cannot = "': cannot load trusted certificates: ";
  const struct {
    CaFileProblem problem;
    std::string line;
  } cases[] = {
      {{"--cafile", "/x.pem", fault::Unreadable{"No such file or directory"}},
       "--cafile '/x.pem" + cannot + "No such file or directory"},
      {{"VTRX_CAFILE", "/run/fifo", fault::NotARegularFile{}},
       "VTRX_CAFILE '/run/fifo" + cannot +
           "not a regular file (copy the certificates into a file)"},
      {{"--cafile", "/x/ca.pem", fault::TooLarge{16'000'000}},
       "--cafile '/x/ca.pem" + cannot + "larger than 16 MB"},
      {{"--cafile", "/x/ca.pem", fault::TooLarge{2'500'000}},
       "--cafile '/x/ca.pem" + cannot + "larger than 2500000 bytes"},
      {{"--cafile", "/x/ca.pem", fault::OutOfMemory{}},
       "--cafile '/x/ca.pem" + cannot + "out of memory"},
      {{"SSL_CERT_FILE", "/x", fault::NotARegularFile{}},
       "SSL_CERT_FILE '/x" + cannot + "not a regular file (copy the certificates into a file)"},
      {{"", "/usr/lib/ssl/cert.pem", fault::NoPem{}},
       "the system's CA file '/usr/lib/ssl/cert.pem" + cannot +
           "the file holds no PEM certificate"},
      {{"--cafile", "ca.der", fault::Der{}},
       "--cafile 'ca.der" + cannot +
           "the file holds a DER certificate, not PEM (convert it with: openssl x509 -inform der "
           "-in ca.der -out ca.der.pem)"},
      {{"VTRX_CAFILE", "my CA.crt", fault::Der{}},
       "VTRX_CAFILE 'my CA.crt" + cannot +
           "the file holds a DER certificate, not PEM (convert it with: openssl x509 -inform der "
           "-in 'my CA.crt' -out 'my CA.crt.pem')"},
      {{"--cafile", "b.pem", fault::BadFrame{place("CERTIFICATE", 1, 1), "bad end line", 26}},
       "--cafile 'b.pem" + cannot +
           "certificate 1 (line 1): bad end line (line 26 holds its END line and the next BEGIN "
           "line: each END line must end with a line break)"},
      {{"SSL_CERT_FILE", "b.pem", fault::BadFrame{place("CERTIFICATE", 3, 51), "bad end line", 0}},
       "SSL_CERT_FILE 'b.pem" + cannot + "certificate 3 (line 51): bad end line"},
      {{"--cafile", "b.pem", fault::Undecodable{place("CERTIFICATE", 2, 27), "too long"}},
       "--cafile 'b.pem" + cannot + "certificate 2 (line 27) does not decode: too long"},
      {{"--cafile", "b.pem", fault::BadFrame{place("X509 CRL", 0, 9), "bad base64 decode", 0}},
       "--cafile 'b.pem" + cannot + "the 'X509 CRL' block (line 9): bad base64 decode"},
      {{"--cafile", "b.pem", fault::EmptyBlock{place("CERTIFICATE", 1, 1)}},
       "--cafile 'b.pem" + cannot +
           "certificate 1 (line 1) is empty: no base64 text follows its BEGIN line"},
      {{"--cafile", "b.pem", fault::Encrypted{place("CERTIFICATE", 2, 27)}},
       "--cafile 'b.pem" + cannot +
           "certificate 2 (line 27) is encrypted (a file of trusted certificates is read without "
           "a pass phrase)"},
      {{"--cafile", "b.pem",
        fault::TooCostly{std::chrono::seconds(5), place("CERTIFICATE", 3001, 40001)}},
       "--cafile 'b.pem" + cannot +
           "loading it took more than 5 s of CPU time: stopped at certificate 3001 (line 40001)"},
      {{"--cafile", "crl.pem", fault::OnlyCrls{}},
       "--cafile 'crl.pem" + cannot + "the file holds no PEM certificate, only CRLs"},
      {{"--cafile", "ca.p7b", fault::Pkcs7{false}},
       "--cafile 'ca.p7b" + cannot +
           "the file holds a PKCS #7 bundle, not PEM certificates (convert it with: openssl pkcs7 "
           "-print_certs -in ca.p7b -out ca.p7b.pem)"},
      {{"--cafile", "ca.p7b", fault::Pkcs7{true}},
       "--cafile 'ca.p7b" + cannot +
           "the file holds a PKCS #7 bundle, not PEM certificates (convert it with: openssl pkcs7 "
           "-inform der -print_certs -in ca.p7b -out ca.p7b.pem)"},
      {{"--cafile", "", {}}, "--cafile '': names no file"},
  };
  // onTerminal is false for every case here, so each shell word is written on one line; the
  // quoting test below tries both.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, caFileLine(c.problem, false));
  }
  // A name with a control byte is written in a command so that it pastes
  // back into bash as the same bytes, on one line or as a terminal shows it.
  const CaFileProblem controls{"--cafile", "new\nline\x1b.der", fault::Der{}};
  // The names in the command are written as $'...' words with escapes, while the name right after
  // the setting keeps its raw bytes; with these bytes both values of onTerminal give the same
  // line.
  for (const bool onTerminal : {false, true}) {
    EXPECT_EQ(
        "--cafile 'new\nline\x1b.der" + cannot +
            "the file holds a DER certificate, not PEM (convert it with: openssl x509 -inform "
            "der -in $'new\\nline\\x1b.der' -out $'new\\nline\\x1b.der.pem')",
        caFileLine(controls, onTerminal));
  }
}

// The password prompt's refusals name the bounds they are given.
TEST(PasswordLines, NameTheBounds) {
  // Takes no bounds, so its words are fixed.
  EXPECT_EQ("no password entered: standard input ended at the password prompt!",
            passwordInputEndedLine());
  EXPECT_EQ(
      "no password entered: standard input ended at the password prompt after passwords that did "
      "not match!",
      passwordInputEndedAfterMismatchLine());
  // The limit is named in the line as given, in bytes.
  EXPECT_EQ("password refused: the line entered at the password prompt is longer than 4096 bytes!",
            passwordTooLongLine(4096));
  // The terminal keeps 4095 bytes of a line, so the advice is to type one byte fewer, 4094; the
  // pipe's limit is passwordLimit, named apart.
  EXPECT_EQ(
      "password refused: a terminal keeps at most 4095 bytes of a line, so the line entered at the "
      "password prompt may have been cut; type at most 4094 bytes, or give a longer password "
      "through a pipe (at most 4096 bytes) or with -p!",
      passwordCutByTerminalLine(4095, 4096));
  // Other limits follow the same rule: 1023 kept gives at most 1022 typed, and the pipe's 2048 is
  // named as given.
  EXPECT_EQ(
      "password refused: a terminal keeps at most 1023 bytes of a line, so the line entered at the "
      "password prompt may have been cut; type at most 1022 bytes, or give a longer password "
      "through a pipe (at most 2048 bytes) or with -p!",
      passwordCutByTerminalLine(1023, 2048));
}

}  // namespace
