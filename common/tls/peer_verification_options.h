// The options that choose how a program checks the server's certificate:
// --cafile PATH (or the environment variable VTRX_CAFILE) and --insecure.
#pragma once

#include <optional>
#include <string>

#include <boost/program_options.hpp>

#include "common/tls/peer_verification.h"
#include "common/tls/trusted_certificates.h"

// Appends "cafile" (a path) and "insecure" (a switch) to the option table.
void addPeerVerificationOptions(boost::program_options::options_description& options);

// The environment reader's name mapper for the CA file: "VTRX_CAFILE"
// becomes the option "cafile"; every other variable is ignored (""). The name
// is matched whole and case-sensitively. Read after the command line, so
// that --cafile wins over it.
std::string mapCafileEnvironmentName(const std::string& variable);

// The choice made by those options; --insecure wins over --cafile.
PeerVerification peerVerificationFrom(const boost::program_options::variables_map& values);

// Why the file of trusted certificates cannot serve, worded by caFileLine
// (common/process/failure_words.h): the CA file of the certificate options,
// or the file of the system's trust store when none is named.
struct CaFileProblem {
  // What named it: "--cafile" or "VTRX_CAFILE"; for the system's store
  // "SSL_CERT_FILE", or "" for OpenSSL's default file (which caFileLine
  // words as the system's CA file).
  std::string setting;
  // The file as named; "" when --cafile named none.
  std::string caFile;
  // Why its certificates cannot be loaded (loadTrustedCertificates,
  // loadSystemTrustStore in trusted_certificates.h).
  TrustFileFault fault;
};

// Loads the trusted certificates into verification (trustedCertificates)
// before any server is contacted, so that a file that cannot serve is named
// as the user's and every connection of the program trusts what was loaded:
// those of its CA file, where fromCommandLine is whether --cafile named it,
// rather than VTRX_CAFILE; without one, the system's store (its file by
// loadSystemTrustStore: SSL_CERT_FILE, else OpenSSL's default; one that
// does not exist is skipped, and kept in missingSystemCaFile when
// SSL_CERT_FILE named it). Returns why the file cannot serve, an empty
// --cafile included: it names no file, where an empty VTRX_CAFILE is as
// unset. Nothing when the certificates load, and when --insecure skips the
// check of the server's certificate, which loads none.
std::optional<CaFileProblem> loadCaFile(PeerVerification& verification, bool fromCommandLine);
