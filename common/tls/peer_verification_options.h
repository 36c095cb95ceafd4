// The command-line options that choose how a program checks the server's
// certificate: --cafile PATH and --insecure.
#pragma once

#include <boost/program_options.hpp>

#include "common/tls/peer_verification.h"

// Appends "cafile" (a path) and "insecure" (a switch) to the option table.
void addPeerVerificationOptions(boost::program_options::options_description& options);

// The choice made by those options; --insecure wins over --cafile.
PeerVerification peerVerificationFrom(const boost::program_options::variables_map& values);
