// The one place that turns a failure into words, so that the same cause
// reads the same in all nine programs: what went wrong, and the lines built
// on it: the line of a server that could not be reached with the first
// call, the line of a failed change with what became of it, the line of a
// failed log-on, and the lines of what is refused before any connection (a
// server written as the unspecified address, a file of trusted certificates
// that cannot serve, a standard descriptor that cannot be mended). The
// connection classifies (CallFailure, TlsRefusal, ReplyFault: kinds, the
// bounds and type codes that a reply broke, and the libraries' reasons);
// every sentence that names the server, and every step this advises, is
// made here. Callers print the line through printErrorLine (error_line.h).
//
// The lines themselves, cause by cause, are listed once: in the tables of
// failure_words_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/thrift_http/call_failure.h"
#include "common/tls/peer_verification_options.h"

// How every line names a server: "server 'h:443'".
std::string serverNamed(const std::string& server, uint16_t port);

// Why the call failed, the server named in full; "" when the connection
// noted no reason (None). Each name or subject read from a certificate is
// quoted and shows its first 256 bytes at most, cut short with "...". A
// status but 200 is followed by what its page said (" saying '...'", its
// first 200 bytes at most, cut short so), unless it is a server's trouble
// (5xx but 501) or the words only repeat the status.
std::string failureCause(const CallFailure& failure);

// How a user trusts a server's issuer: the advice after a certificate whose
// chain reaches no trusted issuer.
struct TrustAdvice {
  // The settings that choose the trusted certificates, e.g. "--cafile FILE".
  std::string trustOptions;
  // The CA file the certificates came from; "" for the system's.
  std::string caFile;
  // The file SSL_CERT_FILE names when it does not exist, so that the
  // system's store was read without it (as OpenSSL skips it); "" otherwise.
  std::string missingSystemCaFile;
};

// The line of a program whose first call did not reach the server
// (ProgramFrame::reachServer): unsupportedMessage is the program's line for
// a server that does not offer the service. What stopped the call takes the
// place of that line when it is the server's own trouble (a connection that
// did not open, TLS, a time-out, a server error: 5xx but 501) or a
// front-end's refusal of the request (400, 401, 403, 407, 421, 429); any
// other failure of the call (another status, such as 404, 405 or 501 on the
// service's path) follows it in parentheses, and the server's own answer
// that it does not offer the service leaves it alone. advice follows a
// certificate chain that reaches no trusted issuer.
std::string unreachedLine(const CallFailure& failure, const std::string& unsupportedMessage,
                          const TrustAdvice& advice);

// What the user can do about a change that a failed call may have made.
struct NextStep {
  enum class Kind {
    kNone,              // nothing to advise
    kCheckListing,      // look at the listing that shows the change
    kSetPasswordAgain,  // no listing shows a password, and setting the same one again
                        // does no harm
  };

  // Look at the listing of command, e.g. "VTRXuserList -u jane"
  // (cli/listing_command.h).
  static NextStep checkListing(std::string command) {
    return {Kind::kCheckListing, std::move(command)};
  }
  static NextStep setPasswordAgain() { return {Kind::kSetPasswordAgain, ""}; }

  Kind kind = Kind::kNone;
  // Of kCheckListing: the command that shows the change.
  std::string listingCommand;
};

// The line of a failed call that changes something: failedLine, then the
// cause and what became of the change in parentheses: that nothing was
// sent, or that the change may have been made and nextStep; failedLine
// alone without a cause.
std::string failedChangeLine(const std::string& failedLine, const CallFailure& failure,
                             const NextStep& nextStep);

// The line of a log-on that failed: refusedLine when the server refused the
// user and password (Unauthorized), otherwise the cause.
std::string failedLogonLine(const CallFailure& failure, const std::string& refusedLine);

// The line of a server written as the unspecified address, which names no
// server (a connection would go to this machine, whatever certificate was
// issued for it); address is what the resolver read server as, named when
// server is written otherwise.
std::string unspecifiedServerLine(const std::string& server, uint16_t port,
                                  const std::string& address);

// The line of a program that started with a standard descriptor (0, 1 or
// 2) closed and could not put nullDevice in its place, error being the
// system's error number.
std::string unmendedDescriptorLine(int descriptor, const std::string& nullDevice, int error);

// The line of a file of trusted certificates that cannot serve, named after
// the setting that named it; a command in it names the file as a word that
// pastes back into bash, as a terminal shows it when onTerminal, else on one
// line (common/text/shell_word.h).
std::string caFileLine(const CaFileProblem& problem, bool onTerminal);

// The lines of a password prompt that took no password (nothing is sent
// then): standard input ended before the password was read (and, through a
// pipe or from a file, after passwords given that did not match); the line
// entered is longer than passwordLimit bytes; a terminal, which keeps at
// most terminalLimit bytes of a line, may have cut the line entered (a pipe
// or -p takes up to passwordLimit bytes).
std::string passwordInputEndedLine();
std::string passwordInputEndedAfterMismatchLine();
std::string passwordTooLongLine(std::size_t passwordLimit);
std::string passwordCutByTerminalLine(std::size_t terminalLimit, std::size_t passwordLimit);

// The name of the system store's file when no variable named it, in
// caFileLine: a CaFileProblem's setting "" stands for it.
extern const char kSystemCaFile[];

// How a user trusts a server's issuer, named after a refused chain (the
// TrustAdvice of every program): "--cafile FILE or VTRX_CAFILE".
extern const char kCafileTrustOptions[];

// The warning written on standard error before a connection whose server's
// certificate --insecure leaves unchecked.
extern const char kInsecureWarning[];

// What a program says on standard error when its output is lost
// (standard_output.h): after a run that changed nothing on the server, and
// after one that did (a command whose call succeeded), so that the user
// does not repeat or undo it.
extern const char kStandardOutputLost[];
extern const char kStandardOutputLostAfterChange[];

// The line of a server name that a token cannot carry, for it holds the
// token's field separator ':': an IPv6 address (ipv6Address), which has no
// form without one, or a name written with its port.
std::string serverNotInTokenLine(const std::string& server, bool ipv6Address);

// The line of a session string that a token cannot carry, for it holds ':'.
extern const char kSessionNotInToken[];

// The warning of a CLI program that uses VTRX_TOKEN although --token gave
// another token: environmentEmpty when VTRX_TOKEN is set but empty;
// otherwise environmentServer and optionServer name each token's server as
// serverNamed does, "" for a token that does not decode.
std::string ignoredTokenOptionLine(bool environmentEmpty, const std::string& environmentServer,
                                   const std::string& optionServer);
