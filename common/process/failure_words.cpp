#include "common/process/failure_words.h"

#include <cstring>

#include <thrift/TApplicationException.h>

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

// Why the connection could not be opened, as the system's error says it.
std::string notConnectedReason(const CallFailure& failure) {
  using Why = CallFailure::NotConnected;
  switch (failure.notConnected) {
    case Why::kOther:
      return failure.reason;
    case Why::kRefused:
      return "connection refused";
    case Why::kNameNotResolved:
      return "the name did not resolve";
    case Why::kNoRoute:
      return "no route to host";
    case Why::kNetworkUnreachable:
      return "the network is unreachable";
    case Why::kNoAnswer:
      return "it did not answer in time";
  }
  return failure.reason;
}

// The status of an HTTP reply as received: "504 Gateway Time-out", the code
// alone without a reason phrase.
std::string statusWords(const CallFailure& failure) {
  const std::string code = std::to_string(failure.status);
  return failure.statusPhrase.empty() ? code : code + " " + failure.statusPhrase;
}

// The server's exception: its message, or without one the library's words
// for its type, and for a number outside the library's types its words for
// a type it does not know.
std::string serverExceptionWords(const CallFailure& failure) {
  using apache::thrift::TApplicationException;
  if (!failure.serverMessage.empty()) {
    return failure.serverMessage;
  }
  const int32_t type = failure.serverExceptionType;
  const bool known = type >= TApplicationException::UNKNOWN &&
                     type <= TApplicationException::UNSUPPORTED_CLIENT_TYPE;
  // Any other number is worded as the first one past the library's types,
  // which the enumeration can hold and the library words as unknown.
  const int32_t worded = known ? type : TApplicationException::UNSUPPORTED_CLIENT_TYPE + 1;
  return TApplicationException(
             static_cast<TApplicationException::TApplicationExceptionType>(worded))
      .what();
}

// How much of a name or a subject read from a certificate a line shows:
// whatever the server sent, one name cannot swamp the line. A DNS name has
// at most 253 bytes, so none is cut.
constexpr size_t kShownNameBytes = 256;

// text read from a certificate (a name, a subject), quoted; cut after
// kShownNameBytes (at the start of a UTF-8 character) and marked "..."
// where it is longer. Its bytes are the line's: shownOnStandardError
// escapes them on a terminal.
std::string quotedFromCertificate(const std::string& text) {
  if (text.size() <= kShownNameBytes) {
    return "'" + text + "'";
  }
  size_t cut = kShownNameBytes;
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++back) {
    --cut;
  }
  return "'" + text.substr(0, cut) + "...'";
}

// The names the certificate of a name refusal was issued for: "it was
// issued for 'a.example', 'b.example', '10.0.0.1' and 2 more", "it was
// issued for no name".
std::string issuedForWords(const TlsRefusal& tls) {
  if (tls.names.empty()) {
    return "it was issued for no name";
  }
  std::string words = "it was issued for ";
  for (size_t i = 0; i < tls.names.size(); ++i) {
    words += (i == 0 ? "" : ", ") + quotedFromCertificate(tls.names[i]);
  }
  if (tls.nameCount > tls.names.size()) {
    words += " and " + std::to_string(tls.nameCount - tls.names.size()) + " more";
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
// says so).
std::string noTrustedIssuerWords(const TlsRefusal& tls, const TrustAdvice* advice) {
  std::string trust;
  if (advice != nullptr) {
    trust =
        !advice->caFile.empty()
            ? "the certificate was not issued by a CA in '" + advice->caFile + "'"
        : !advice->missingSystemCaFile.empty()
            ? "SSL_CERT_FILE '" + advice->missingSystemCaFile + "' names a file that does not exist"
            : "trust its issuer with " + advice->trustOptions;
  }
  if (!tls.untrustedIssuer.empty()) {
    const std::string stops = "the chain stops at issuer " +
                              quotedFromCertificate(tls.untrustedIssuer) +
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
  std::string words = trust;
  if (!tls.unsentIssuer.empty()) {
    words += (words.empty() ? "" : ": ") + std::string("the chain stops at issuer ") +
             quotedFromCertificate(tls.unsentIssuer) +
             ", whose certificate the server did not send";
  }
  return words.empty() ? "" : " (" + words + ")";
}

// What follows OpenSSL's reason for a refused chain: which certificate is
// outside its validity, and since or until when, and that this machine's
// clock may be the cause; for a chain that reaches no trusted issuer,
// noTrustedIssuerWords.
std::string chainWords(const TlsRefusal& tls, const TrustAdvice* advice) {
  using Chain = TlsRefusal::Chain;
  const std::string whose = tls.issuer.empty()
                                ? std::string("the server's certificate")
                                : "the certificate of issuer " + quotedFromCertificate(tls.issuer);
  const std::string clock = ": this machine's clock may be wrong)";
  switch (tls.chain) {
    case Chain::kOther:
      return "";
    case Chain::kNoTrustedIssuer:
      return noTrustedIssuerWords(tls, advice);
    case Chain::kExpired:
      return tls.validity.empty() ? "" : " (" + whose + " expired on " + tls.validity + clock;
    case Chain::kNotYetValid:
      return tls.validity.empty() ? "" : " (" + whose + " is valid from " + tls.validity + clock;
  }
  return "";
}

// Why trusted certificates could not be loaded, in the words of every
// line that says so.
std::string cannotLoadTrustedCertificates(const std::string& reason) {
  return "cannot load trusted certificates: " + reason;
}

// What TLS refused; advice, when given, follows a certificate whose chain
// reaches no trusted issuer.
std::string tlsRefusalWords(const CallFailure& failure, const TrustAdvice* advice) {
  using Kind = TlsRefusal::Kind;
  const std::string server = serverNamed(failure.server, failure.port);
  const std::string certificate = "certificate verification of " + server + " failed: ";
  const std::string handshake = "TLS handshake with " + server + " failed: ";
  const TlsRefusal& tls = failure.tls;
  switch (tls.kind) {
    case Kind::kNone:
      return "";
    case Kind::kTrustedCertificates:
      return certificate + cannotLoadTrustedCertificates(tls.reason);
    case Kind::kCertificate:
      return certificate + tls.reason + chainWords(tls, advice);
    case Kind::kCertificateName:
      // Trusting the issuer does not help a certificate issued for another name.
      if (tls.host.empty()) {
        return certificate + "no host name to check the certificate against";
      }
      return certificate + "the certificate was not issued for '" + tls.host + "' (" +
             (tls.address.empty() ? "" : "read as " + tls.address + "; ") + issuedForWords(tls) +
             ")";
    case Kind::kHandshake:
      return handshake + tls.reason;
    case Kind::kNotTls:
      return handshake + tls.reason + " (the server did not answer with TLS: is it an HTTPS port?)";
    case Kind::kHandshakeTimedOut:
      return handshake + "the server did not answer in time";
    case Kind::kAlert:
      return server + " refused the TLS connection: " + tls.reason;
    case Kind::kCertificateRequired:
      return server + " refused the TLS connection: " + tls.reason +
             " (these programs send no client certificate)";
  }
  return "";
}

// Why the call failed, naming the server as named says.
std::string cause(const CallFailure& failure, const ServerWords& named) {
  using Kind = CallFailure::Kind;
  switch (failure.kind) {
    case Kind::kNone:
      return "";
    case Kind::kNotConnected: {
      const std::string line =
          "connection to " + serverNamed(failure.server, failure.port) + " failed!";
      const std::string reason = notConnectedReason(failure);
      return reason.empty() ? line : line + " (" + reason + ")";
    }
    case Kind::kTlsRefused:
      return tlsRefusalWords(failure, nullptr);
    case Kind::kTimedOut:
      return named.server + " did not answer in time";
    case Kind::kConnectionLost:
      return "the connection to " + named.server + " ended before a complete reply";
    case Kind::kHttpStatus:
      return named.server + " answered HTTP " + statusWords(failure);
    case Kind::kUnauthorized:
      return named.server + " refused the session: log on again with VTRXgetToken";
    case Kind::kServerError:
      return named.server + " answered with an error: " + serverExceptionWords(failure);
    case Kind::kEmptyReply:
      return named.itsReply + " is empty";
    case Kind::kNotThriftReply:
      return named.itsReply + " is not a Thrift message" +
             (failure.mediaType.empty() ? "" : ": Content-Type " + failure.mediaType);
    case Kind::kUnreadableReply:
      return named.itsReply + " could not be read: " + failure.reason;
    case Kind::kNoOutcome:
      return named.itsReply + " did not say whether the call succeeded";
  }
  return "";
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
  using Kind = CallFailure::Kind;
  if (failure.kind == Kind::kNone || failure.kind == Kind::kUnauthorized) {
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

std::string unreachedLine(const CallFailure& failure, bool connected,
                          const std::string& unsupportedMessage, const TrustAdvice& advice) {
  using Kind = CallFailure::Kind;
  if (failure.kind == Kind::kTlsRefused) {
    // Opening only connects: the trusted certificates can fail to load there
    // (no issuer to advise on), the server's certificate and the handshake
    // only with the first call.
    return tlsRefusalWords(failure, connected ? &advice : nullptr);
  }
  if (!connected) {
    CallFailure notOpened = failure;
    notOpened.kind = Kind::kNotConnected;
    return failureCause(notOpened);
  }
  if (failure.kind == Kind::kTimedOut ||
      (failure.kind == Kind::kHttpStatus && failure.status / 100 == 5)) {
    // A gateway in front of a server that is down or silent answers 5xx.
    return failureCause(failure);
  }
  if (failure.kind == Kind::kNone) {
    // The server's own answer that it does not offer the service.
    return unsupportedMessage;
  }
  if (failure.kind == Kind::kConnectionLost) {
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
  if (failure.kind == CallFailure::Kind::kUnauthorized) {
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

namespace {

// Where a damaged PEM block of a trust file is: "certificate 2 (line 44)",
// "the 'X509 CRL' block (line 9)".
std::string damagedBlockPlace(const TrustFileFault& fault) {
  const std::string line = "(line " + std::to_string(fault.line) + ")";
  if (fault.certificate > 0) {
    return "certificate " + std::to_string(fault.certificate) + " " + line;
  }
  return "the '" + fault.label + "' block " + line;
}

// What is wrong with the certificates of a file, and where, with the step
// that mends it where there is one.
std::string trustFileFaultWords(const TrustFileFault& fault, const std::string& caFile) {
  using Kind = TrustFileFault::Kind;
  switch (fault.kind) {
    case Kind::kUnreadable:
      return fault.reason;
    case Kind::kNoPem:
      return "the file holds no PEM certificate";
    case Kind::kDer:
      return "the file holds a DER certificate, not PEM (convert it with: openssl x509 -inform "
             "der -in " +
             shellWord(caFile) + " -out " + shellWord(caFile + ".pem") + ")";
    case Kind::kDamaged: {
      if (fault.line == 0) {
        return fault.reason;
      }
      const std::string place = damagedBlockPlace(fault);
      if (fault.contents) {
        return place + " does not decode: " + fault.reason;
      }
      const std::string words = place + ": " + fault.reason;
      if (fault.joinedAt == 0) {
        return words;
      }
      return words + " (line " + std::to_string(fault.joinedAt) +
             " holds its END line and the next BEGIN line: each END line must end with a line "
             "break)";
    }
  }
  return fault.reason;
}

}  // namespace

std::string caFileLine(const CaFileProblem& problem) {
  const std::string setting = problem.setting.empty() ? kSystemCaFile : problem.setting;
  const std::string named = setting + " '" + problem.caFile + "': ";
  if (problem.caFile.empty()) {
    return named + "names no file";
  }
  return named + cannotLoadTrustedCertificates(trustFileFaultWords(problem.fault, problem.caFile));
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
