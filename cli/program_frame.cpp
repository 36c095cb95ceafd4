/*
 * Builds the CLI frame's option table around a required token option and connects to the server
 * the token names. The constructor gives ProgramFrame the token environment mapper, the cafile
 * mapper and the hint naming --cafile FILE or VTRX_CAFILE. connect warns when the command-line
 * token was overridden, decodes the token, reaches the server and checks its capability, returning
 * null at the first failure.
 */
#include "cli/program_frame.h"

#include <iostream>
#include <optional>

#include "cli/cli_token.h"

namespace po = boost::program_options;

namespace {

// Written before connecting when --token is given and VTRX_TOKEN, set to
// another token, is used instead.
const char* const kTokenOptionIgnored = "WARNING: VTRX_TOKEN is used instead of --token";

}  // namespace

CliProgramFrame::CliProgramFrame(ProgramTexts program)
    : ProgramFrame(std::move(program), {mapTokenEnvironmentName, mapCafileEnvironmentName,
                                        "--cafile FILE or VTRX_CAFILE"}) {
  // clang-format off
  options().add_options()
      ("token,t", po::value(&token_)->required(),
       "Vantorix cli token (use VTRXgetToken to create a token)");
  // clang-format on
}

std::unique_ptr<CLIServiceConnection> CliProgramFrame::connect() {
  // Checked before decoding, so the warning comes first even when the token then fails to decode.
  if (commandLineValueIgnored("token")) {
    std::cerr << kTokenOptionIgnored << std::endl;
  }
  // decodeCliToken is given std::cerr for its message, so this return adds no text of its own.
  std::optional<CliToken> token = decodeCliToken(token_, std::cerr);
  if (!token) {
    return nullptr;
  }
  // Only the session is moved out; server and port stay readable for reachServer below.
  auto connection = std::make_unique<CLIServiceConnection>(std::move(token->session));
  // The lambda is the capability check run on the reached connection, and the last argument is the
  // text for a server that fails it.
  if (!reachServer(
          *connection, token->server, token->port,
          [](CLIServiceConnection& reached) { return reached.supportsLinuxUserManagement(); },
          "linux user management cli is not supported by the server")) {
    return nullptr;
  }
  return connection;
}
