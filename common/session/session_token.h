// The session token: the standard base64 text of "server:port:session".
// VTRXgetToken builds it; the CLI programs read it back. Both sides live here
// so that the format is written down once.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

/// A token is split at every ":", so a server name or session string holding
/// one can never be carried in a token.
bool fitsInSessionToken(const std::string& field);

// The token for the three fields; the port is written in plain decimal.
std::string buildSessionToken(const std::string& server, uint16_t port, const std::string& session);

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
