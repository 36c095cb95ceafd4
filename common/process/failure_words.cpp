#include "common/process/failure_words.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <variant>

#include <thrift/TApplicationException.h>
#include <boost/beast/core/string.hpp>

#include "common/text/shell_word.h"

std::string serverNamed(const std::string& server, uint16_t port) {
  return "server '" + server + ":" + std::to_string(port) + "'";
}

namespace {

// How a cause names the server: in full, or as "it" after a line that has
// named it already ("... not supported by the server (it answered ...)").
struct ServerWords {
  std::string server;    // "server 'h:443'", "it"
  std::string itsReply;  // "the reply of server 'h:443'", "its reply"
};

ServerWords inFull(const CallFailure& failure) {
  const std::string server = serverNamed(failure.server, failure.port);
  return {server, "the reply of " + server};
}

const ServerWords kNamedAlready = {"it", "its reply"};

// One function object of the lambdas given, for std::visit.
template <typename... Lambdas>
struct Overloaded : Lambdas... {
  using Lambdas::operator()...;
};
template <typename... Lambdas>
Overloaded(Lambdas...) -> Overloaded<Lambdas...>;

// Why the connection could not be opened, as the system's error says it.
std::string notConnectedReason(const CallFailure::NotConnected& failure) {
  using Cause = CallFailure::NotConnected::Cause;
  switch (failure.cause) {
    case Cause::kOther:
      return failure.libraryWords;
    case Cause::kRefused:
      return "connection refused";
    case Cause::kNameNotResolved:
      return "the name did not resolve";
    case Cause::kNoRoute:
      return "no route to host";
    case Cause::kNetworkUnreachable:
      return "the network is unreachable";
    case Cause::kNoAnswer:
      return "it did not answer in time";
    case Cause::kUnknown:
      return "unknown error";
  }
  return failure.libraryWords;
}

// The status of an HTTP reply as received: "504 Gateway Time-out", the code
// alone without a reason phrase.
std::string statusWords(const CallFailure::HttpStatus& status) {
  const std::string code = std::to_string(status.code);
  return status.phrase.empty() ? code : code + " " + status.phrase;
}

// The server's exception: its message, or without one the library's words
// for its type, and for a number outside the library's types its words for
// a type it does not know.
std::string serverExceptionWords(const CallFailure::ServerError& error) {
  using apache::thrift::TApplicationException;
  if (!error.message.empty()) {
    return error.message;
  }
  const int32_t type = error.exceptionType;
  const bool known = type >= TApplicationException::UNKNOWN &&
                     type <= TApplicationException::UNSUPPORTED_CLIENT_TYPE;
  // Any other number is worded as the first one past the library's types,
  // which the enumeration can hold and the library words as unknown.
  const int32_t worded = known ? type : TApplicationException::UNSUPPORTED_CLIENT_TYPE + 1;
  return TApplicationException(
             static_cast<TApplicationException::TApplicationExceptionType>(worded))
      .what();
}

// Why a reply could not be read: the bound it went past, the type code that
// names no type, or the words of the library or exception that found it.
std::string replyFaultWords(const ReplyFault& fault) {
  namespace R = reply_fault;
  const std::string badHttpReply = "bad HTTP reply: ";
  return std::visit(
      Overloaded{
          [&](const R::HeaderTooLong& f) {
            return badHttpReply + "headers longer than " + std::to_string(f.bound) + " bytes";
          },
          [&](const R::RequestHeadersTooLong& f) {
            return badHttpReply + "more than " + std::to_string(f.bound) + " bytes of headers";
          },
          [&](const R::ChunkExtrasTooLong& f) {
            return badHttpReply + "chunk extensions and trailers longer than " +
                   std::to_string(f.bound) + " bytes";
          },
          [](const R::BodyTooLarge& f) {
            return "HTTP reply body larger than " + std::to_string(f.bound) + " bytes";
          },
          [&](const R::BadLineEnding&) { return badHttpReply + "bad line ending"; },
          [&](const R::UnofferedTransferCoding&) {
            return badHttpReply + "a transfer coding other than chunked";
          },
          [&](const R::ParserRefusal& f) { return badHttpReply + f.parserWords; },
          [](const R::UnknownTypeCode& f) { return "unknown type code " + std::to_string(f.code); },
          [](const R::NamelessRecord& f) {
            return std::string(f.record == R::NamelessRecord::Record::kUser ? "a user"
                                                                            : "a group") +
                   " without a name";
          },
          [](const R::ThriftFinding& f) { return f.libraryWords; },
          [](const R::OtherException& f) { return f.words; },
          [](const R::UnknownException&) { return std::string("unknown error"); },
      },
      fault);
}

// How much of a name or a subject read from a certificate a line shows:
// whatever the server sent, one name cannot swamp the line. A DNS name has
// at most 253 bytes, so none is cut.
constexpr size_t kShownNameBytes = 256;
// How much of the words of a page a line shows.
constexpr size_t kShownPageWordsBytes = 200;

// text from the server, quoted; cut after shownBytes (at the start of a
// UTF-8 character) and marked "..." where it is longer. Its bytes are the
// line's: printErrorLine escapes them.
std::string quotedFromServer(const std::string& text, size_t shownBytes) {
  if (text.size() <= shownBytes) {
    return "'" + text + "'";
  }
  size_t cut = shownBytes;
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++back) {
    --cut;
  }
  return "'" + text.substr(0, cut) + "...'";
}

// text read from a certificate (a name, a subject), quoted and cut after
// kShownNameBytes.
std::string quotedFromCertificate(const std::string& text) {
  return quotedFromServer(text, kShownNameBytes);
}

// Whether a status is a server's trouble, as a gateway answers for a server
// that is down or silent (a 5xx status), rather than its answer that it
// does not implement what was asked (501).
bool isServerTrouble(const CallFailure::HttpStatus& status) {
  return status.code / 100 == 5 && status.code != 501;
}

// Whether a status is a front-end's refusal of the request, not an answer
// about the service: bad request (400, as nginx answers a client without
// the certificate it requires), authentication required (401, 407),
// forbidden (403), misdirected (421) or too many requests (429).
bool isRefusal(const CallFailure::HttpStatus& status) {
  const unsigned refusals[] = {400, 401, 403, 407, 421, 429};
  return std::find(std::begin(refusals), std::end(refusals), status.code) != std::end(refusals);
}

// What the page of a status said, after the status: " saying '<words>'",
// quoted and cut after kShownPageWordsBytes; "" for a server's trouble (its
// page, a gateway's, says what the status says), and for words that only
// repeat the status ("404 Not Found", "Not Found").
std::string pageWordsAfter(const CallFailure::HttpStatus& status) {
  const std::string& words = status.pageWords;
  if (words.empty() || isServerTrouble(status) ||
      boost::beast::iequals(words, statusWords(status)) ||
      boost::beast::iequals(words, status.phrase) || words == std::to_string(status.code)) {
    return "";
  }
  return " saying " + quotedFromServer(words, kShownPageWordsBytes);
}

// The names the certificate of a name refusal was issued for: "it was
// issued for 'a.example', 'b.example', '10.0.0.1' and 2 more", "it was
// issued for no name".
std::string issuedForWords(const TlsRefusal::CertificateName& refused) {
  if (refused.names.empty()) {
    return "it was issued for no name";
  }
  std::string words = "it was issued for ";
  for (size_t i = 0; i < refused.names.size(); ++i) {
    words += (i == 0 ? "" : ", ") + quotedFromCertificate(refused.names[i]);
  }
  if (refused.nameCount > refused.names.size()) {
    words += " and " + std::to_string(refused.nameCount - refused.names.size()) + " more";
  }
  return words;
}

// What follows OpenSSL's reason for a chain that reaches no trusted
// issuer: where the chain stops and whose certificate is missing from
// where, and advice on trusting an issuer when it is given. The chain stops
// at an issuer whose certificate the server did not send; or past a
// trusted CA, at that CA's issuer, which is not trusted (the chain reached
// a CA of the file then: the advice that none issued it would be untrue);
// or at a self-signed certificate that is not trusted (OpenSSL's reason
// says so), named when it is a root the server sent.
std::string noTrustedIssuerWords(const TlsRefusal::Certificate::NoTrustedIssuer& chain,
                                 const TrustAdvice* advice) {
  std::string trust;
  if (advice != nullptr) {
    trust =
        !advice->caFile.empty()
            ? "the certificate was not issued by a CA in '" + advice->caFile + "'"
        : !advice->missingSystemCaFile.empty()
            ? "SSL_CERT_FILE '" + advice->missingSystemCaFile + "' names a file that does not exist"
            : "trust its issuer with " + advice->trustOptions;
  }
  if (!chain.untrustedIssuer.empty()) {
    const std::string stops = "the chain stops at issuer " +
                              quotedFromCertificate(chain.untrustedIssuer) +
                              ", whose certificate is ";
    if (advice == nullptr) {
      return " (" + stops + "not trusted)";
    }
    if (!advice->caFile.empty()) {
      return " (" + stops + "not in '" + advice->caFile + "')";
    }
    if (!advice->missingSystemCaFile.empty()) {
      return " (" + trust + ": " + stops + "not trusted)";
    }
    return " (" + stops + "not trusted: trust it with " + advice->trustOptions + ")";
  }
  std::string where;
  if (!chain.unsentIssuer.empty()) {
    where = "the chain stops at issuer " + quotedFromCertificate(chain.unsentIssuer) +
            ", whose certificate the server did not send";
  } else if (!chain.untrustedRoot.empty()) {
    where = "the chain ends at root " + quotedFromCertificate(chain.untrustedRoot) +
            ", whose certificate is not trusted";
  }
  const std::string words = trust + (trust.empty() || where.empty() ? "" : ": ") + where;
  return words.empty() ? "" : " (" + words + ")";
}

// Whose certificate is outside its validity: the server's, or an issuer's.
std::string whoseCertificate(const std::string& issuer) {
  return issuer.empty() ? std::string("the server's certificate")
                        : "the certificate of issuer " + quotedFromCertificate(issuer);
}

// What follows OpenSSL's reason for a refused chain: which certificate is
// outside its validity, and since or until when, and that this machine's
// clock may be the cause; for a chain that reaches no trusted issuer,
// noTrustedIssuerWords.
std::string chainWords(const TlsRefusal::Certificate::Chain& chain, const TrustAdvice* advice) {
  using Certificate = TlsRefusal::Certificate;
  const std::string clock = ": this machine's clock may be wrong)";
  return std::visit(Overloaded{
                        [](const Certificate::Other&) { return std::string(); },
                        [&](const Certificate::NoTrustedIssuer& stops) {
                          return noTrustedIssuerWords(stops, advice);
                        },
                        [&](const Certificate::Expired& expired) {
                          return expired.notAfter.empty()
                                     ? ""
                                     : " (" + whoseCertificate(expired.issuer) + " expired on " +
                                           expired.notAfter + clock;
                        },
                        [&](const Certificate::NotYetValid& early) {
                          return early.notBefore.empty()
                                     ? ""
                                     : " (" + whoseCertificate(early.issuer) + " is valid from " +
                                           early.notBefore + clock;
                        },
                    },
                    chain);
}

// Where a damaged PEM block of a trust file is: "certificate 2 (line 44)",
// "the 'X509 CRL' block (line 9)".
std::string blockPlaceWords(const trust_file_fault::BlockPlace& place) {
  const std::string line = "(line " + std::to_string(place.line) + ")";
  if (place.certificate > 0) {
    return "certificate " + std::to_string(place.certificate) + " " + line;
  }
  return "the '" + place.label + "' block " + line;
}

// A time as whole seconds where it is a whole number of them ("5 s"),
// else in milliseconds ("250 ms").
std::string millisecondsAsSeconds(std::chrono::milliseconds time) {
  return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " s"
                                  : std::to_string(time.count()) + " ms";
}

// The step that converts caFile with the openssl command whose options
// are given: its names as words that paste back into bash (shown on a
// terminal when onTerminal, else kept on one line).
std::string conversionStep(const std::string& options, const std::string& caFile, bool onTerminal) {
  return " (convert it with: openssl " + options + " -in " + shownShellWord(caFile, onTerminal) +
         " -out " + shownShellWord(caFile + ".pem", onTerminal) + ")";
}

// What is wrong with the certificates of a file, and where, with the step
// that mends it where there is one.
std::string trustFileFaultWords(const TrustFileFault& fault, const std::string& caFile,
                                bool onTerminal) {
  namespace fault_of = trust_file_fault;
  return std::visit(
      Overloaded{
          [](const fault_of::Unreadable& unreadable) { return unreadable.reason; },
          [](const fault_of::NotARegularFile&) {
            return std::string("not a regular file (copy the certificates into a file)");
          },
          [](const fault_of::TooLarge& tooLarge) {
            // In MB where the bound is a whole number of them.
            constexpr int kMegabyte = 1'000'000;
            return "larger than " + (tooLarge.bound % kMegabyte == 0 && tooLarge.bound > 0
                                         ? std::to_string(tooLarge.bound / kMegabyte) + " MB"
                                         : std::to_string(tooLarge.bound) + " bytes");
          },
          [](const fault_of::OutOfMemory&) { return std::string("out of memory"); },
          [](const fault_of::NoPem&) { return std::string("the file holds no PEM certificate"); },
          [&](const fault_of::Der&) {
            return "the file holds a DER certificate, not PEM" +
                   conversionStep("x509 -inform der", caFile, onTerminal);
          },
          [](const fault_of::OnlyCrls&) {
            return std::string("the file holds no PEM certificate, only CRLs");
          },
          [&](const fault_of::Pkcs7& bundle) {
            return "the file holds a PKCS #7 bundle, not PEM certificates" +
                   conversionStep(
                       bundle.der ? "pkcs7 -inform der -print_certs" : "pkcs7 -print_certs", caFile,
                       onTerminal);
          },
          [](const fault_of::BadFrame& damaged) {
            const std::string words = blockPlaceWords(damaged.place) + ": " + damaged.reason;
            if (damaged.joinedAt == 0) {
              return words;
            }
            return words + " (line " + std::to_string(damaged.joinedAt) +
                   " holds its END line and the next BEGIN line: each END line must end with a "
                   "line break)";
          },
          [](const fault_of::Undecodable& damaged) {
            return blockPlaceWords(damaged.place) + " does not decode: " + damaged.reason;
          },
          [](const fault_of::EmptyBlock& empty) {
            return blockPlaceWords(empty.place) +
                   " is empty: no base64 text follows its BEGIN line";
          },
          [](const fault_of::Encrypted& encrypted) {
            return blockPlaceWords(encrypted.place) +
                   " is encrypted (a file of trusted certificates is read without a pass phrase)";
          },
          [](const fault_of::TooCostly& costly) {
            return "loading it took more than " + millisecondsAsSeconds(costly.budget) +
                   " of CPU time: stopped at " + blockPlaceWords(costly.place);
          },
      },
      fault);
}

// Why trusted certificates could not be loaded, in the words of every
// line that says so.
std::string cannotLoadTrustedCertificates(const std::string& reason) {
  return "cannot load trusted certificates: " + reason;
}

// What TLS refused of the connection to the server named server; advice,
// when given, follows a certificate whose chain reaches no trusted issuer.
std::string tlsRefusalWords(const TlsRefusal& refusal, const std::string& server,
                            const TrustAdvice* advice) {
  const std::string certificate = "certificate verification of " + server + " failed: ";
  const std::string handshake = "TLS handshake with " + server + " failed: ";
  return std::visit(
      Overloaded{
          [&](const TlsRefusal::Certificate& refused) {
            return certificate + refused.reason + chainWords(refused.chain, advice);
          },
          [&](const TlsRefusal::CertificateName& refused) {
            // Trusting the issuer does not help a certificate issued for
            // another name.
            if (refused.host.empty()) {
              return certificate + "no host name to check the certificate against";
            }
            return certificate + "the certificate was not issued for '" + refused.host + "' (" +
                   (refused.address.empty() ? "" : "read as " + refused.address + "; ") +
                   issuedForWords(refused) + ")";
          },
          [&](const TlsRefusal::Handshake& failed) { return handshake + failed.reason; },
          [&](const TlsRefusal::NotTls& failed) {
            return handshake + failed.reason +
                   " (the server did not answer with TLS: is it an HTTPS port?)";
          },
          [&](const TlsRefusal::HandshakeTimedOut&) {
            return handshake + "the server did not answer in time";
          },
          [&](const TlsRefusal::Alert& alert) {
            return server + " refused the TLS connection: " + alert.name;
          },
          [&](const TlsRefusal::CertificateRequired& alert) {
            return server + " refused the TLS connection: " + alert.alertName +
                   " (these programs send no client certificate)";
          },
      },
      refusal.kind);
}

// Why the call failed, naming the server as named says.
std::string cause(const CallFailure& failure, const ServerWords& named) {
  using F = CallFailure;
  const std::string server = serverNamed(failure.server, failure.port);
  return std::visit(
      Overloaded{
          [](const F::None&) { return std::string(); },
          [&](const F::NotConnected& notConnected) {
            const std::string line = "connection to " + server + " failed!";
            const std::string reason = notConnectedReason(notConnected);
            return reason.empty() ? line : line + " (" + reason + ")";
          },
          [&](const TlsRefusal& refusal) { return tlsRefusalWords(refusal, server, nullptr); },
          [&](const F::TimedOut&) { return named.server + " did not answer in time"; },
          [&](const F::ConnectionLost&) {
            return "the connection to " + named.server + " ended before a complete reply";
          },
          [&](const F::HttpStatus& status) {
            return named.server + " answered HTTP " + statusWords(status) + pageWordsAfter(status);
          },
          [&](const F::Unauthorized&) {
            return named.server + " refused the session: log on again with VTRXgetToken";
          },
          [&](const F::ServerError& error) {
            return named.server + " answered with an error: " + serverExceptionWords(error);
          },
          [&](const F::EmptyReply&) { return named.itsReply + " is empty"; },
          [&](const F::NotThriftReply& reply) {
            return named.itsReply + " is not a Thrift message" +
                   (reply.mediaType.empty() ? "" : ": Content-Type " + reply.mediaType);
          },
          [&](const F::UnreadableReply& reply) {
            return named.itsReply + " could not be read: " + replyFaultWords(reply.fault);
          },
          [&](const F::CutShortReply&) {
            return named.itsReply + " could not be read: it holds less than it announces";
          },
          [&](const F::NoOutcome&) {
            return named.itsReply + " did not say whether the call succeeded";
          },
      },
      failure.kind);
}

// What the user can do about a change that may have been made, the words
// after "the change may have been made"; "" when there is nothing to advise.
std::string nextStepWords(const NextStep& step) {
  switch (step.kind) {
    case NextStep::Kind::kNone:
      return "";
    case NextStep::Kind::kCheckListing:
      return ": check with " + step.listingCommand;
    case NextStep::Kind::kSetPasswordAgain:
      return ": setting the password again is safe";
  }
  return "";
}

// What became of the change that the failed call asked for: "nothing was
// sent" when none of the request left; once it may have, "the change may
// have been made" and the next step; "" when the server's answer says it
// was not made (a refused session) or there is no cause.
std::string changeOutcome(const CallFailure& failure, const NextStep& nextStep) {
  if (failure.is<CallFailure::None>() || failure.is<CallFailure::Unauthorized>()) {
    return "";
  }
  if (!failure.requestSent) {
    return "nothing was sent";
  }
  return "the change may have been made" + nextStepWords(nextStep);
}

}  // namespace

std::string failureCause(const CallFailure& failure) {
  return cause(failure, inFull(failure));
}

std::string unreachedLine(const CallFailure& failure, const std::string& unsupportedMessage,
                          const TrustAdvice& advice) {
  using F = CallFailure;
  if (const auto* refusal = std::get_if<TlsRefusal>(&failure.kind)) {
    // The advice concerns the server's certificate, which is seen only
    // once the connection opened, with the first call.
    return tlsRefusalWords(*refusal, serverNamed(failure.server, failure.port), &advice);
  }
  const auto* status = std::get_if<F::HttpStatus>(&failure.kind);
  if (failure.is<F::NotConnected>() || failure.is<F::TimedOut>() ||
      (status != nullptr && (isServerTrouble(*status) || isRefusal(*status)))) {
    // A gateway in front of a server that is down or silent answers 5xx; a
    // front-end that refuses the request answers 400, 401, 403 and the
    // like: neither says that the service is not there, as a 404, 405 or
    // 501 on its path does.
    return failureCause(failure);
  }
  if (failure.is<F::None>()) {
    // The server's own answer that it does not offer the service.
    return unsupportedMessage;
  }
  if (failure.is<F::ConnectionLost>()) {
    return unsupportedMessage + " (" + failureCause(failure) + ")";
  }
  // Another status, the server's exception, a reply that is empty, is no
  // Thrift message or could not be read.
  return unsupportedMessage + " (" + cause(failure, kNamedAlready) + ")";
}

std::string failedChangeLine(const std::string& failedLine, const CallFailure& failure,
                             const NextStep& nextStep) {
  const std::string cause = failureCause(failure);
  if (cause.empty()) {
    return failedLine;
  }
  const std::string outcome = changeOutcome(failure, nextStep);
  return failedLine + " (" + cause + (outcome.empty() ? "" : "; " + outcome) + ")";
}

std::string failedLogonLine(const CallFailure& failure, const std::string& refusedLine) {
  if (failure.is<CallFailure::Unauthorized>()) {
    return refusedLine;
  }
  return "error: " + failureCause(failure);
}

std::string unspecifiedServerLine(const std::string& server, uint16_t port,
                                  const std::string& address) {
  const std::string line =
      serverNamed(server, port) + " names no server: it is the unspecified address";
  return address.empty() || address == server ? line : line + " (read as " + address + ")";
}

std::string unmendedDescriptorLine(int descriptor, const std::string& nullDevice, int error) {
  const char* const names[] = {"standard input", "standard output", "standard error"};
  return std::string(names[descriptor]) + " is closed and '" + nullDevice +
         "' cannot be put in its place: " + std::strerror(error);
}

std::string caFileLine(const CaFileProblem& problem, bool onTerminal) {
  const std::string setting = problem.setting.empty() ? kSystemCaFile : problem.setting;
  const std::string named = setting + " '" + problem.caFile + "': ";
  if (problem.caFile.empty()) {
    return named + "names no file";
  }
  return named + cannotLoadTrustedCertificates(
                     trustFileFaultWords(problem.fault, problem.caFile, onTerminal));
}

std::string passwordInputEndedLine() {
  return "no password entered: standard input ended at the password prompt!";
}

std::string passwordInputEndedAfterMismatchLine() {
  return "no password entered: standard input ended at the password prompt after passwords that "
         "did not match!";
}

std::string passwordTooLongLine(std::size_t passwordLimit) {
  return "password refused: the line entered at the password prompt is longer than " +
         std::to_string(passwordLimit) + " bytes!";
}

std::string passwordCutByTerminalLine(std::size_t terminalLimit, std::size_t passwordLimit) {
  return "password refused: a terminal keeps at most " + std::to_string(terminalLimit) +
         " bytes of a line, so the line entered at the password prompt may have been cut; type "
         "at most " +
         std::to_string(terminalLimit - 1) +
         " bytes, or give a longer password through a pipe (at most " +
         std::to_string(passwordLimit) + " bytes) or with -p!";
}

const char kSystemCaFile[] = "the system's CA file";

const char kCafileTrustOptions[] = "--cafile FILE or VTRX_CAFILE";

const char kInsecureWarning[] = "WARNING: --insecure: the server's certificate is not verified";

const char kStandardOutputLost[] = "error while writing to standard output.";
const char kStandardOutputLostAfterChange[] =
    "error while writing to standard output (the change was made).";

std::string serverNotInTokenLine(const std::string& server, bool ipv6Address) {
  return "server name '" + server +
         (ipv6Address ? "' is an IPv6 address and cannot be carried in a token: give a host name"
                        " that resolves to it"
                      : "' contains ':' and cannot be carried in a token: give the host name alone"
                        " and the port with -o");
}

const char kSessionNotInToken[] =
    "the session string of the server contains ':' and cannot be carried in a token";

std::string ignoredTokenOptionLine(bool environmentEmpty, const std::string& environmentServer,
                                   const std::string& optionServer) {
  if (environmentEmpty) {
    return "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token";
  }
  const auto inParentheses = [](const std::string& server) {
    return server.empty() ? "" : " (" + server + ")";
  };
  return "WARNING: VTRX_TOKEN" + inParentheses(environmentServer) + " is used instead of --token" +
         inParentheses(optionServer);
}
