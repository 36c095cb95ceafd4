#include "cli/cli_program_frame.h"

#include <iostream>
#include <optional>

#include "cli/token_environment.h"
#include "common/process/shown_text.h"
#include "common/session/session_token.h"
#include "common/tls/peer_verification_options.h"

namespace po = boost::program_options;

CliProgramFrame::CliProgramFrame(ProgramTexts program)
    : ProgramFrame(std::move(program),
                   {mapTokenEnvironmentName, mapCafileEnvironmentName, kCafileTrustOptions}) {
  // clang-format off
  options().add_options()
      ("token,t", po::value(&token_)->required(),
       "Vantorix cli token (use VTRXgetToken to create a token)");
  // clang-format on
}

std::unique_ptr<CLIServiceConnection> CliProgramFrame::connect() {
  if (const std::optional<std::string> ignored = ignoredCommandLineValue("token")) {
    std::cerr << shownOnStandardError(ignoredTokenOptionWarning(token_, *ignored)) << std::endl;
  }
  std::optional<CliToken> token = decodeCliToken(token_, std::cerr);
  if (!token) {
    return nullptr;
  }
  auto connection = std::make_unique<CLIServiceConnection>(std::move(token->session));
  if (!reachServer(
          *connection, token->server, token->port,
          [&connection] { return connection->supportsLinuxUserManagement(); },
          "linux user management cli is not supported by the server")) {
    return nullptr;
  }
  return connection;
}
