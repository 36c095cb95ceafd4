/*
 * Declares the certificate options, maps VTRX_CAFILE onto cafile, reads the parsed values into a
 * PeerVerification, and then loads its trusted certificates. The caller parses first, then calls
 * peerVerificationFrom, then loadCaFile. loadCaFile's result says which setting named an unusable
 * file.
 */
#include "common/tls/peer_verification_options.h"

#include <string>

#include <openssl/x509.h>

#include "common/tls/trusted_certificates.h"

namespace po = boost::program_options;

void addPeerVerificationOptions(po::options_description& options) {
  // clang-format off
  options.add_options()
      ("cafile", po::value<std::string>(),
       "trust the certificates in this PEM file instead of the system's (or set "
       "VTRX_CAFILE)")
      ("insecure", po::bool_switch()->default_value(false),
       "do not verify the server's certificate (unsafe)");
  // clang-format on
}

namespace {

const char kCafileVariable[] = "VTRX_CAFILE";

}  // namespace

std::string mapCafileEnvironmentName(const std::string& variable) {
  return variable == kCafileVariable ? "cafile" : "";
}

PeerVerification peerVerificationFrom(const po::variables_map& values) {
  PeerVerification verification;
  // Checked with count first, so a map built without these options still reads as verifying.
  if (values.count("insecure") && values["insecure"].as<bool>()) {
    verification.verify = false;
  }
  if (values.count("cafile")) {
    verification.caFile = values["cafile"].as<std::string>();
  }
  return verification;
}

std::optional<CaFileProblem> loadCaFile(PeerVerification& verification, bool fromCommandLine) {
  // With verification off, no store is loaded and none is needed.
  if (!verification.verify) {
    return std::nullopt;
  }
  TrustFileFault fault;
  // Only an unset or empty VTRX_CAFILE reaches the system store. An empty --cafile falls through
  // to the problem reported below.
  if (verification.caFile.empty() && !fromCommandLine) {
    const SystemCaFile system = systemCaFile();
    bool fileMissing = false;
    verification.trustedCertificates = loadSystemTrustStore(system.path, fault, &fileMissing);
    if (verification.trustedCertificates != nullptr) {
      // A missing file is kept only when SSL_CERT_FILE named it, not when it is OpenSSL's default
      // path.
      if (system.fromVariable && fileMissing) {
        verification.missingSystemCaFile = system.path;
      }
      return std::nullopt;
    }
    // The setting is OpenSSL's variable name when that variable chose the file, and "" for the
    // built-in default.
    return CaFileProblem{system.fromVariable ? X509_get_default_cert_file_env() : "", system.path,
                         fault};
  }
  const std::string setting = fromCommandLine ? "--cafile" : kCafileVariable;
  if (verification.caFile.empty()) {
    // --cafile "" names no file, so it is reported with an empty caFile and a default fault.
    return CaFileProblem{setting, "", {}};
  }
  verification.trustedCertificates = loadTrustedCertificates(verification.caFile, fault);
  if (verification.trustedCertificates != nullptr) {
    return std::nullopt;
  }
  return CaFileProblem{setting, verification.caFile, fault};
}
