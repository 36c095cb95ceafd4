// The session token of the CLI programs: where it comes from and how it is
// read.
//
// The token is the standard base64 text of "server:port:session", written by
// VTRXgetToken. The programs take it from the environment variable
// VTRX_TOKEN or from the option --token (the environment wins).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

// The environment reader's name mappers, one per variable because the two
// are read at different times: "VTRX_TOKEN" becomes the option "token",
// "VTRX_CAFILE" the option "cafile"; every other variable is ignored ("").
// Names are matched whole and case-sensitively.
std::string mapTokenEnvironmentName(const std::string& variable);
std::string mapCafileEnvironmentName(const std::string& variable);

struct CliToken {
  std::string server;
  uint16_t port = 0;
  std::string session;
};

// Decodes the token text into server, port and session string. On failure it
// writes the reason as one line to errors and returns nothing:
//   "Cannot decode token! Damaged or miss-formed token!" when the decoded text
//     is not exactly three fields split at ":", or the port field is not
//     plain decimal digits with a value from 1 to 65535;
//   "Cannot decode token! Error was: " and the message of a decoding error
//     (a character outside the base64 alphabet, for example);
//   "Cannot decode token!" for a failure without a message.
std::optional<CliToken> decodeCliToken(const std::string& token, std::ostream& errors);

// The one-line warning written before connecting when VTRX_TOKEN is used
// although --token gave another token. It names the server and port of each
// token, so that a user sees which server the command goes to:
//   "WARNING: VTRX_TOKEN (server 'A:P') is used instead of --token (server 'B:P')";
// a token that cannot be decoded is named without its server, e.g.
//   "WARNING: VTRX_TOKEN is used instead of --token (server 'B:P')";
// and an empty VTRX_TOKEN says so:
//   "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token".
std::string ignoredTokenOptionWarning(const std::string& environmentToken,
                                      const std::string& optionToken);
