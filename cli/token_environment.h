// Where the CLI programs take the session token from: the environment
// variable VTRX_TOKEN or the option --token (the environment wins). The
// token's format is in common/session/session_token.h.
#pragma once

#include <string>

// The environment reader's name mapper for the token: "VTRX_TOKEN" becomes
// the option "token"; every other variable is ignored (""). The name is
// matched whole and case-sensitively. (VTRX_CAFILE, which every program
// reads, and at another time, has its own mapper in
// common/tls/peer_verification_options.h.)
std::string mapTokenEnvironmentName(const std::string& variable);

// The one-line warning written before connecting when VTRX_TOKEN is used
// although --token gave another token (worded by ignoredTokenOptionLine in
// failure_words.h). It names the server and port of each token, so that a
// user sees which server the command goes to:
//   "WARNING: VTRX_TOKEN (server 'A:P') is used instead of --token (server 'B:P')";
// a token that cannot be decoded is named without its server, e.g.
//   "WARNING: VTRX_TOKEN is used instead of --token (server 'B:P')";
// and an empty VTRX_TOKEN says so:
//   "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token".
std::string ignoredTokenOptionWarning(const std::string& environmentToken,
                                      const std::string& optionToken);
