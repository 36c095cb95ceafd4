// The options that choose how a program checks the server's certificate:
// --cafile PATH (or the environment variable VTRX_CAFILE) and --insecure.
#pragma once

#include <optional>
#include <string>

#include <boost/program_options.hpp>

#include "common/tls/peer_verification.h"

// Appends "cafile" (a path) and "insecure" (a switch) to the option table.
void addPeerVerificationOptions(boost::program_options::options_description& options);

// The environment reader's name mapper for the CA file: "VTRX_CAFILE"
// becomes the option "cafile"; every other variable is ignored (""). The name
// is matched whole and case-sensitively. Read after the command line, so
// that --cafile wins over it.
std::string mapCafileEnvironmentName(const std::string& variable);

// How a user trusts a server's issuer with these, named after a refused
// chain.
inline constexpr const char* kCafileTrustOptions = "--cafile FILE or VTRX_CAFILE";

// The choice made by those options; --insecure wins over --cafile.
PeerVerification peerVerificationFrom(const boost::program_options::variables_map& values);

// Why the CA file of the certificate options cannot serve, worded by
// caFileLine (common/process/failure_words.h).
struct CaFileProblem {
  // The setting that named it: "--cafile" or "VTRX_CAFILE".
  std::string setting;
  // The file as named; "" when --cafile named none.
  std::string caFile;
  // Why its certificates cannot be loaded (loadTrustedCertificates).
  std::string reason;
};

// Loads the certificates of verification's CA file into it
// (trustedCertificates) before any server is contacted, so that a file that
// cannot serve is named as the user's and the connection trusts what was
// loaded; fromCommandLine is whether --cafile named it, rather than
// VTRX_CAFILE. Returns why the file cannot serve, an empty --cafile
// included: it names no file, where an empty VTRX_CAFILE is as unset.
// Nothing when its certificates load, and when no file is loaded: none was
// named (the system's store serves), or --insecure skips the check of the
// server's certificate.
std::optional<CaFileProblem> loadCaFile(PeerVerification& verification, bool fromCommandLine);
