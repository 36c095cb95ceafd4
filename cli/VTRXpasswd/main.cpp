// VTRXpasswd: sets the password of one existing user on the server, asking
// for it when not given.
#include <cstdint>
#include <string>

#include <boost/program_options.hpp>

#include "cli/cli_program_frame.h"
#include "cli/command_outcome.h"
#include "cli/password_prompt.h"

namespace po = boost::program_options;

int main(int argc, char* argv[]) {
  CliProgramFrame frame({"VTRXpasswd",
                         "Usage: VTRXpasswd [options] <username> <password>",
                         {"VTRXpasswd user password", "VTRXpasswd user"}});
  std::string userName, password;
  // clang-format off
  frame.options().add_options()
      ("username,u", po::value(&userName)->required(), "username without domain")
      ("password,p", po::value(&password), "password (optional)");
  // clang-format on
  frame.positionals().add("username", 1).add("password", 1);
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }
  // A password not given, or given empty, is asked for only now, once the
  // server is known to take it.
  if (password.empty() && !promptPassword(password)) {
    return 1;
  }

  int32_t errorNumber = 0;
  std::string message;
  const bool replied = connection->setUserPassword(errorNumber, message, userName, password);
  // No listing shows a password, but setting it again is safe.
  return reportCommandOutcome(
      replied, errorNumber, message, connection->lastFailure(),
      {"error setting password for user '" + userName + "'.", "failed with error '",
       "set password for user '" + userName + "' successfully.", NextStep::setPasswordAgain()});
}
