/*
 * Encodes and decodes session tokens, which are base64 over three colon-separated fields. Building
 * joins the server, the decimal port and the session, then encodes them. Decoding reverses this:
 * it splits at every colon, requires exactly three fields and a strictly formed port, and reports
 * any failure as one line on the errors stream.
 */
#include "common/session/session_token.h"

#include <charconv>
#include <exception>
#include <vector>

#include <boost/algorithm/string/split.hpp>

#include "common/text/base64.h"

namespace {

const char kFieldSeparator = ':';
const char* const kDamagedToken = "Cannot decode token! Damaged or miss-formed token!";

// The port field: decimal digits only (no sign, no blanks), 1 to 65535.
std::optional<uint16_t> parsePort(const std::string& field) {
  // from_chars takes no sign or blank, so "+443", "-1" and " 8443" fail at once and "8443abc"
  // stops before end; a value beyond unsigned int sets an error code.
  unsigned int value = 0;
  const char* begin = field.data();
  const char* end = begin + field.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (field.empty() || error != std::errc() || stop != end || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

bool fitsInSessionToken(const std::string& field) {
  return field.find(kFieldSeparator) == std::string::npos;
}

std::string buildSessionToken(const std::string& server, uint16_t port,
                              const std::string& session) {
  return base64Encode(server + kFieldSeparator + std::to_string(port) + kFieldSeparator + session);
}

std::optional<CliToken> decodeCliToken(const std::string& token, std::ostream& errors) {
  try {
    const std::string decoded = base64Decode(token);
    std::vector<std::string> fields;
    // Every colon splits and adjacent colons give empty fields: "srv::s" gives three fields with
    // an empty port, while an empty decoded text gives a single field.
    boost::split(fields, decoded, [](char c) { return c == kFieldSeparator; });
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
