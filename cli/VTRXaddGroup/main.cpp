// VTRXaddGroup: creates one group, without members, on the server.
#include <cstdint>
#include <locale>
#include <memory>
#include <set>
#include <string>

#include <boost/algorithm/string.hpp>
#include <boost/program_options.hpp>

#include "cli/cli_program_frame.h"
#include "cli/command_outcome.h"
#include "cli/listing_command.h"

namespace po = boost::program_options;
using kelvora::user::VXGroup;

int main(int argc, char* argv[]) {
  CliProgramFrame frame({"VTRXaddGroup",
                         "Usage: VTRXaddGroup [options] <groupname>",
                         {"VTRXaddGroup group1", "VTRXaddGroup group1 -d \"Test group\""}});
  std::string groupName, description;
  // clang-format off
  frame.options().add_options()
      ("groupName,g", po::value(&groupName)->required(), "groupName without domain")
      ("description,d", po::value(&description), "description of the group");
  // clang-format on
  frame.positionals().add("groupName", 1);
  // A set status ends the program before any connection is made; it is returned as the exit code.
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  // Only the group name is trimmed, of the classic locale's spaces: " group1 " is sent as
  // "group1"; the description goes as given.
  boost::algorithm::trim(groupName, std::locale::classic());

  // Without a connection nothing is sent and the status is 1.
  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }

  // The group is sent with an empty member set and zero in both number fields.
  const auto group =
      std::make_shared<VXGroup>(0, groupName, description, std::set<std::string>(), 0);
  int32_t errorNumber = 0;
  std::string message;
  const bool replied = connection->addGroup(errorNumber, message, group);
  // Whether a reply came, the server's error number and message, and lastFailure together pick the
  // report and the exit status.
  return reportCommandOutcome(replied, errorNumber, message, connection->lastFailure(),
                              {"add group failed!", "add group failed with error '",
                               "group '" + groupName + "' successfully added!",
                               checkListingOnStandardError(ListedEntry::kGroup, groupName)});
}
