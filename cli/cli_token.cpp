/*
 * Reads the CLI session token: decodeCliToken base64-decodes the text, splits it at every ':' into
 * exactly three fields and checks the middle one as a port, writing one reason line to the error
 * stream on any failure. ignoredTokenOptionWarning reuses decodeCliToken, sending its messages to
 * a local stream that is then dropped, to name each token's server and port. The two environment
 * mappers compare whole names only.
 */
#include "cli/cli_token.h"

#include <charconv>
#include <exception>
#include <sstream>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "common/base64.h"

namespace {

const char* const kDamagedToken = "Cannot decode token! Damaged or miss-formed token!";

// The port field: decimal digits only (no sign, no blanks), 1 to 65535.
std::optional<uint16_t> parsePort(const std::string& field) {
  unsigned int value = 0;
  const char* begin = field.data();
  const char* end = begin + field.size();
  // from_chars into an unsigned type accepts no sign or leading blank, so "+443", "-1" and " 8443"
  // fail at once; a value beyond unsigned int reports result_out_of_range; leading zeros are plain
  // digits, so "08443" gives 8443.
  const auto [stop, error] = std::from_chars(begin, end, value);
  // stop != end refuses trailing text such as "8443abc", which from_chars alone would read as
  // 8443.
  if (field.empty() || error != std::errc() || stop != end || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// " (server 'host:port')" for a token that decodes, "" for one that does not.
std::string namedServer(const std::string& token) {
  std::ostringstream decodingErrors;
  // The decoding messages go to this local stream and are dropped: a token that fails only loses
  // its server name in the warning.
  const std::optional<CliToken> decoded = decodeCliToken(token, decodingErrors);
  if (!decoded) {
    return "";
  }
  return " (server '" + decoded->server + ":" + std::to_string(decoded->port) + "')";
}

}  // namespace

std::string mapTokenEnvironmentName(const std::string& variable) {
  return variable == "VTRX_TOKEN" ? "token" : "";
}

std::string mapCafileEnvironmentName(const std::string& variable) {
  return variable == "VTRX_CAFILE" ? "cafile" : "";
}

std::optional<CliToken> decodeCliToken(const std::string& token, std::ostream& errors) {
  try {
    const std::string decoded = base64Decode(token);
    std::vector<std::string> fields;
    // Every ':' makes a new field, so a session holding ':' gives four fields and is refused, and
    // text without any ':' gives one.
    boost::split(fields, decoded, boost::is_any_of(":"));
    if (fields.size() != 3) {
      errors << kDamagedToken << std::endl;
      return std::nullopt;
    }
    const std::optional<uint16_t> port = parsePort(fields[1]);
    if (!port) {
      errors << kDamagedToken << std::endl;
      return std::nullopt;
    }
    return CliToken{fields[0], *port, fields[2]};
  } catch (const std::exception& e) {
    errors << "Cannot decode token! Error was: " << e.what() << std::endl;
  } catch (...) {
    errors << "Cannot decode token!" << std::endl;
  }
  return std::nullopt;
}

std::string ignoredTokenOptionWarning(const std::string& environmentToken,
                                      const std::string& optionToken) {
  if (environmentToken.empty()) {
    return "WARNING: VTRX_TOKEN is set but empty; it is used instead of --token";
  }
  // namedServer gives "" for a token that does not decode, so that side of the warning simply has
  // no parenthesis.
  return "WARNING: VTRX_TOKEN" + namedServer(environmentToken) + " is used instead of --token" +
         namedServer(optionToken);
}
