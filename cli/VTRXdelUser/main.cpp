// VTRXdelUser: deletes one user on the server.
#include <cstdint>
#include <string>

#include <boost/program_options.hpp>

#include "cli/cli_program_frame.h"
#include "cli/command_outcome.h"
#include "cli/listing_command.h"

namespace po = boost::program_options;

int main(int argc, char* argv[]) {
  CliProgramFrame frame(
      {"VTRXdelUser", "Usage: VTRXdelUser [options] <username>", {"VTRXdelUser demo1"}});
  std::string userName;
  // clang-format off
  frame.options().add_options()
      ("username,u", po::value(&userName)->required(), "username without domain");
  // clang-format on
  frame.positionals().add("username", 1);
  // A set status from parsing is the exit code; no connection is opened then.
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  // A null connection ends with status 1 before any request is sent.
  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }

  int32_t errorNumber = 0;
  std::string message;
  // The name is sent untrimmed, unlike in VTRXaddUser, so surrounding spaces reach the server as
  // given.
  const bool replied = connection->delUser(errorNumber, message, userName);
  // The outcome texts name the user; the next step is a check of the user listing on standard
  // error.
  return reportCommandOutcome(replied, errorNumber, message, connection->lastFailure(),
                              {"delete user failed!", "delete user failed with error '",
                               "user '" + userName + "' successfully deleted!",
                               checkListingOnStandardError(ListedEntry::kUser, userName)});
}
