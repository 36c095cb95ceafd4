/*
 * Joins the fields with ":" and the port in decimal, then base64-encodes the result;
 * buildSessionToken does no colon check of its own, which is fitsInSessionToken's job.
 */
#include "gettoken/session_token.h"

#include "common/base64.h"

bool fitsInSessionToken(const std::string& field) {
  return field.find(':') == std::string::npos;
}

std::string buildSessionToken(const std::string& server, uint16_t port,
                              const std::string& session) {
  return base64Encode(server + ":" + std::to_string(port) + ":" + session);
}
