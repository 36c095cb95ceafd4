/*
 * Maps the token environment variable to the token option and words the warning for a --token
 * overridden by VTRX_TOKEN, naming each token's server when it decodes.
 */
#include "cli/token_environment.h"

#include <sstream>

#include "common/process/failure_words.h"
#include "common/session/session_token.h"

namespace {

// "server 'host:port'" for a token that decodes, "" for one that does not.
std::string namedServer(const std::string& token) {
  // Decoding messages go to a stream that is dropped, because only success matters here.
  std::ostringstream decodingErrors;
  const std::optional<CliToken> decoded = decodeCliToken(token, decodingErrors);
  if (!decoded) {
    return "";
  }
  return serverNamed(decoded->server, decoded->port);
}

}  // namespace

std::string mapTokenEnvironmentName(const std::string& variable) {
  return variable == "VTRX_TOKEN" ? "token" : "";
}

std::string ignoredTokenOptionWarning(const std::string& environmentToken,
                                      const std::string& optionToken) {
  // An empty environment token gets the set-but-empty wording; neither token is decoded then.
  if (environmentToken.empty()) {
    return ignoredTokenOptionLine(true, "", "");
  }
  return ignoredTokenOptionLine(false, namedServer(environmentToken), namedServer(optionToken));
}
