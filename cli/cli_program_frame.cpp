/*
 * Adds the required token option to the common program frame and turns the token into a checked
 * connection to the CLI service. connect decodes the token, builds a CLIServiceConnection from its
 * session, and hands the token's server and port, together with the capability test, to
 * reachServer. On any failure it prints one error line and returns null.
 */
#include "cli/cli_program_frame.h"

#include <optional>
#include <sstream>

#include "cli/token_environment.h"
#include "common/process/error_line.h"
#include "common/session/session_token.h"
#include "common/tls/peer_verification_options.h"

namespace po = boost::program_options;

CliProgramFrame::CliProgramFrame(ProgramTexts program)
    : ProgramFrame(std::move(program), {mapTokenEnvironmentName, mapCafileEnvironmentName}) {
  // clang-format off
  options().add_options()
      ("token,t", po::value(&token_)->required(),
       "Vantorix cli token (use VTRXgetToken to create a token)");
  // clang-format on
}

std::unique_ptr<CLIServiceConnection> CliProgramFrame::connect() {
  if (const std::optional<std::string> ignored = ignoredCommandLineValue("token")) {
    printErrorLine(ignoredTokenOptionWarning(token_, *ignored));
  }
  std::ostringstream decodingError;
  std::optional<CliToken> token = decodeCliToken(token_, decodingError);
  if (!token) {
    // The decoder's one line, its line end left to the printer.
    std::string line = decodingError.str();
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    printErrorLine(line);
    return nullptr;
  }
  // The session is moved into the connection, while token->server and token->port are still read
  // below.
  auto connection = std::make_unique<CLIServiceConnection>(std::move(token->session));
  // The lambda captures connection by reference, so the capability check runs on the same object
  // that reachServer connects.
  if (!reachServer(
          *connection, token->server, token->port,
          [&connection] { return connection->supportsLinuxUserManagement(); },
          "linux user management cli is not supported by the server")) {
    return nullptr;
  }
  return connection;
}
