// The one place that turns a failure into words, so that the same cause
// reads the same in all nine programs: what went wrong ("server 'h:443'
// answered HTTP 504 Gateway Time-out"), and the lines built on it: the
// line of a server that could not be reached with the first call, the line
// of a failed change with what became of it ("nothing was sent", or that it
// may have been made and what to do), the line of a failed log-on. The
// connection classifies (CallFailure, TlsRefusal: kinds and the libraries'
// reasons); every sentence that names the server is made here. Callers
// print the line through shownOnStandardError.
#pragma once

#include <cstdint>
#include <string>

#include "common/thrift_http/call_failure.h"
#include "common/tls/peer_verification_options.h"

// How every line names a server: "server 'h:443'".
std::string serverNamed(const std::string& server, uint16_t port);

// Why the call failed; "" when the connection noted no reason (kNone). A
// certificate outside its validity is named with the date its validity
// ended or starts: "certificate verification of server 'h:443' failed:
// certificate has expired (the server's certificate expired on 2021-02-03
// 04:05:06 UTC)", an issuer's as "the certificate of issuer '<subject>'",
// and one not yet valid with " is valid from <date>: this machine's clock
// may be wrong"; a certificate not issued for a host written as an address
// in another form names the address read: "... the certificate was not
// issued for '0177.0.0.1' (read as 127.0.0.1)". The server's exception is
// named by its message, or without one by the Thrift library's words for
// its type: "server 'h:443' answered with an error: TApplicationException:
// Missing result", and "TApplicationException: (Invalid exception type)"
// for a number that is none of the library's types.
std::string failureCause(const CallFailure& failure);

// How a user trusts a server's issuer, for the advice after a certificate
// whose chain reaches no trusted issuer on the first call (not one outside
// its validity, for another purpose, or for another name).
struct TrustAdvice {
  // The settings that choose the trusted certificates, e.g. "--cafile FILE".
  const char* trustOptions = nullptr;
  // The CA file the certificates came from; "" for the system's.
  std::string caFile;
};

// The line of a program whose first call did not reach the server
// (ProgramFrame::reachServer); connected is whether the connection opened,
// unsupportedMessage the program's line for a server that does not offer
// the service:
//   the cause when the connection did not open: "connection to server
//     'h:443' failed! (connection refused)";
//   the cause when TLS refused, in place of unsupportedMessage, with the
//     advice after a certificate chain that reaches no trusted issuer on
//     the first call: " (trust its issuer with <trustOptions>)" without a
//     CA file, " (the certificate was not issued by a CA in '<caFile>')"
//     with one;
//   the cause in place of unsupportedMessage for a time-out and a server
//     error (5xx), as a gateway answers for a server down or silent;
//   unsupportedMessage and the cause in parentheses for every other
//     failure of the call: another status ("(it answered HTTP 403
//     Forbidden)"), the server's exception ("(it answered with an error:
//     <text>)"), a reply that is empty ("(its reply is empty)") or no
//     Thrift message ("(its reply is not a Thrift message: Content-Type
//     text/html)"), a reply that could not be read ("(its reply could not
//     be read: <why>)"), a connection that ended before a complete reply;
//   unsupportedMessage alone for the server's own, well-formed answer that
//     it does not offer the service (version, capability; kNone).
std::string unreachedLine(const CallFailure& failure, bool connected,
                          const std::string& unsupportedMessage, const TrustAdvice& advice);

// What the user can do about a change that may have been made, the words
// after "the change may have been made: ". Look at the listing that shows
// the change: "check with VTRXuserList -u jane".
std::string checkStep(const std::string& listingCommand);
// No listing shows a password; setting the same one again does no harm:
// "setting the password again is safe".
std::string setPasswordAgainStep();

// What became of the change that the failed call asked for: "nothing was
// sent" when none of the request left; once it may have, "the change may
// have been made", with ": <nextStep>" when nextStep is given (see
// checkStep); "" when the server's answer says it was not made (a refused
// session) or there is no cause.
std::string changeOutcome(const CallFailure& failure, const std::string& nextStep);

// The line of a failed call that changes something: failedLine, then the
// cause and what became of the change in parentheses ("add user failed!
// (server 'h:443' answered HTTP 504 Gateway Time-out; the change may have
// been made: check with VTRXuserList -u jane)"); failedLine alone without a
// cause.
std::string failedChangeLine(const std::string& failedLine, const CallFailure& failure,
                             const std::string& nextStep);

// The line of a log-on that failed: refusedLine when the server refused the
// user and password (kUnauthorized), otherwise "error: " and the cause.
std::string failedLogonLine(const CallFailure& failure, const std::string& refusedLine);

// The line of a program that started with a standard descriptor (0, 1 or
// 2) closed and could not put nullDevice in its place, error being the
// system's error number: "standard input is closed and '/dev/null' cannot
// be put in its place: Permission denied".
std::string unmendedDescriptorLine(int descriptor, const std::string& nullDevice, int error);

// The line of a CA file that cannot serve, named after the setting that
// named it: "--cafile '/x.pem': cannot load trusted certificates: No such
// file or directory", "VTRX_CAFILE '/x.pem': ..."; for an empty --cafile
// "--cafile '': names no file".
std::string caFileLine(const CaFileProblem& problem);
