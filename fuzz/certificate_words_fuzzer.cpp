// Fuzz target: a certificate as a server sends it (DER), read as the
// refusal of it reads it (the names it was issued for, the issuer where its
// chain stops, unsent or not trusted, the root where it ends, an issuer's
// subject and the dates of its validity) and
// worded as every program words it, on the first call (with each advice)
// and on a later connection. Besides the sanitizers' findings, a broken
// property ends the run with "*** Property broken: ...":
// - at most TlsRefusal::CertificateName::kNamesListed names are listed, no more than are
//   counted, and none only when none are counted;
// - each line names the server first and is at most kLongestLine bytes,
//   whatever the certificate holds;
// - as a terminal shows it (escapedForTerminal), each line is one line of
//   visible text: no control byte;
// - as standard error shows it through a pipe (keptOnOneLine), each line is
//   one line: no control character (C0, DEL, C1).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "common/process/failure_words.h"
#include "common/text/one_line_text.h"
#include "common/text/terminal_text.h"
#include "common/tls/certificate_refusal.h"

namespace {

// The longest line a certificate can make: the words around three names
// and an issuer, each shown with 256 bytes at most.
constexpr size_t kLongestLine = 2048;

[[noreturn]] void broken(const char* property, const std::string& line) {
  std::fprintf(stderr, "\n*** Property broken: %s\n%s\n", property,
               escapedForTerminal(line.substr(0, 4000)).c_str());
  std::fflush(stderr);
  std::abort();
}

void checkLine(const std::string& line) {
  const std::string start = "certificate verification of server 'srv:443' failed: ";
  if (line.compare(0, start.size(), start) != 0) {
    broken("the line names the server first", line);
  }
  if (line.size() > kLongestLine) {
    broken("the line is at most kLongestLine bytes", line);
  }
  for (const char c : escapedForTerminal(line)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      broken("the line as a terminal shows it holds no control byte", line);
    }
  }
  const std::string onOneLine = keptOnOneLine(line);
  for (std::string_view shown = onOneLine; !shown.empty();) {
    const TerminalPiece piece = firstOneLinePiece(shown);
    if (piece.escaped) {
      broken("the line as standard error shows it through a pipe holds no control character", line);
    }
    shown.remove_prefix(piece.length);
  }
}

void checkRefusal(const TlsRefusal& refusal) {
  if (const auto* name = std::get_if<TlsRefusal::CertificateName>(&refusal.kind)) {
    if (name->names.size() > TlsRefusal::CertificateName::kNamesListed ||
        name->names.size() > name->nameCount || name->names.empty() != (name->nameCount == 0)) {
      broken("the names listed agree with the names counted",
             std::to_string(name->names.size()) + " listed, " + std::to_string(name->nameCount) +
                 " counted");
    }
  }
  CallFailure failure(refusal);
  failure.server = "srv";
  failure.port = 443;
  checkLine(failureCause(failure));
  for (const TrustAdvice& advice :
       {TrustAdvice{"--cafile FILE or VTRX_CAFILE", "", ""},
        TrustAdvice{"--cafile FILE or VTRX_CAFILE", "/etc/vtrx/ca.pem", ""},
        TrustAdvice{"--cafile FILE or VTRX_CAFILE", "", "/etc/ssl/gone.pem"}}) {
    checkLine(unreachedLine(failure, "not supported", advice));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const unsigned char* cursor = data;
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &cursor, static_cast<long>(size)), X509_free);
  if (certificate == nullptr) {
    ERR_clear_error();
    return 0;
  }
  // The refusals that read the certificate: its names, the issuer where
  // its chain stops, its subject as the root where it ends, its dates as
  // the server's and as an issuer's.
  const struct {
    long error;
    int depth;
  } refusals[] = {
      {X509_V_ERR_HOSTNAME_MISMATCH, 0},
      {X509_V_ERR_IP_ADDRESS_MISMATCH, 0},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0},
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 1},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, 1},
      {X509_V_ERR_CERT_HAS_EXPIRED, 0},
      {X509_V_ERR_CERT_HAS_EXPIRED, 1},
      {X509_V_ERR_CERT_NOT_YET_VALID, 1},
  };
  for (const auto& refused : refusals) {
    for (const char* host : {"localhost", "0177.0.0.1"}) {
      checkRefusal(*certificateRefusal(refused.error, host, certificate.get(), refused.depth));
    }
  }
  ERR_clear_error();
  return 0;
}
