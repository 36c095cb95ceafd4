// Writing the session token: server, port and session string joined by ":"
// and encoded in standard base64, as every CLI program decodes it.
#pragma once

#include <cstdint>
#include <string>

// The CLI programs split a token at every ":", so a server name or session
// string holding one can never be carried in a token.
bool fitsInSessionToken(const std::string& field);

// The token for the three fields; the port is written in plain decimal.
std::string buildSessionToken(const std::string& server, uint16_t port, const std::string& session);
