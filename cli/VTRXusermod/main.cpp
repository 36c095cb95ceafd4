// VTRXusermod: locks (disables) or unlocks (enables) one user account on
// the server.
#include <cstdint>
#include <string>

#include <boost/program_options.hpp>

#include "cli/cli_program_frame.h"
#include "cli/command_outcome.h"
#include "cli/listing_command.h"

namespace po = boost::program_options;

int main(int argc, char* argv[]) {
  // The program name, the usage line and the examples that --help shows.
  CliProgramFrame frame({"VTRXusermod",
                         "Usage: VTRXusermod [options] <username>",
                         {"VTRXusermod -L user", "VTRXusermod -U user"}});
  std::string userName;
  // clang-format off
  frame.options().add_options()
      ("lock,L", "lock a user account")
      ("unlock,U", "unlock a user account")
      ("username,u", po::value(&userName)->required(), "user which should be locked/unlocked");
  // clang-format on
  frame.positionals().add("username", 1);
  // A value means parseOptions has already finished, through help, version or an option error, and
  // that value is the exit status.
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  const bool lock = frame.values().count("lock") > 0;
  const bool unlock = frame.values().count("unlock") > 0;
  // Neither switch or both switches give one of the two messages and exit 1 before any connection
  // is made.
  if (!frame.exactlyOneSwitch(lock, unlock, "Specify either lock (-L) or unlock (-U)!",
                              "Specify either lock (-L) or unlock (-U), but not both!")) {
    return 1;
  }

  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }

  // Locking disables the account, unlocking enables it.
  const bool enabled = !lock;
  const std::string done = lock ? "locked" : "unlocked";
  const std::string doing = lock ? "locking" : "unlocking";
  int32_t errorNumber = 0;
  std::string message;
  // For example, -L gives enabled false, so the account is disabled.
  const bool replied = connection->enableUser(errorNumber, message, userName, enabled);
  // Passes the texts for failure and success, with the last entry built by
  // checkListingOnStandardError for this user.
  return reportCommandOutcome(
      replied, errorNumber, message, connection->lastFailure(),
      {doing + " the user '" + userName + "' failed!", "failed with error '",
       done + " user '" + userName + "' successfully.",
       checkListingOnStandardError(ListedEntry::kUser, userName)});
}
