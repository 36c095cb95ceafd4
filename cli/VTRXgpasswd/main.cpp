// VTRXgpasswd: adds one user to one group, or removes one user from one
// group, on the server.
#include <cstdint>
#include <string>

#include <boost/program_options.hpp>

#include "cli/cli_program_frame.h"
#include "cli/command_outcome.h"
#include "cli/listing_command.h"

namespace po = boost::program_options;

int main(int argc, char* argv[]) {
  CliProgramFrame frame(
      {"VTRXgpasswd",
       "Usage: VTRXgpasswd [options] <username> <groupname>",
       {"VTRXgpasswd -a user group", "VTRXgpasswd -d user \"group,Test Group\""}});
  // The group name goes to the server as one text: a comma is not a list.
  std::string groupName, userName;
  // clang-format off
  frame.options().add_options()
      ("add,a", "add user to group")
      ("delete,d", "delete user from group")
      ("group,g", po::value(&groupName)->required(),
       "group to which the user should be added/deleted")
      ("username,u", po::value(&userName)->required(),
       "user which should be added/deleted from group");
  // clang-format on
  frame.positionals().add("username", 1).add("group", 1);
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  const bool add = frame.values().count("add") > 0;
  const bool remove = frame.values().count("delete") > 0;
  if (!frame.exactlyOneSwitch(add, remove, "Specify either add (-a) or delete (-d)!",
                              "Specify either add or delete, but not both!")) {
    return 1;
  }

  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }

  // The group's members show whether the change was made.
  const NextStep checkWith = checkListingOnStandardError(ListedEntry::kGroup, groupName);
  int32_t errorNumber = 0;
  std::string message;
  if (add) {
    const bool replied = connection->addUserToGroup(errorNumber, message, userName, groupName);
    return reportCommandOutcome(
        replied, errorNumber, message, connection->lastFailure(),
        {"add user to group failed!", "failed with error '",
         "user '" + userName + "' successfully added to group '" + groupName + "'.", checkWith});
  }
  const bool replied = connection->removeUserFromGroup(errorNumber, message, userName, groupName);
  return reportCommandOutcome(
      replied, errorNumber, message, connection->lastFailure(),
      {"delete user to group failed!", "failed with error '",
       "user '" + userName + "' successfully deleted from group '" + groupName + "'.", checkWith});
}
