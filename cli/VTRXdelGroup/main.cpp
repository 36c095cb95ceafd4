// VTRXdelGroup: deletes one group on the server.
#include <cstdint>
#include <string>

#include <boost/program_options.hpp>

#include "cli/cli_program_frame.h"
#include "cli/command_outcome.h"
#include "cli/listing_command.h"

namespace po = boost::program_options;

int main(int argc, char* argv[]) {
  CliProgramFrame frame(
      {"VTRXdelGroup", "Usage: VTRXdelGroup [options] <groupname>", {"VTRXdelGroup group1"}});
  std::string groupName;
  // clang-format off
  frame.options().add_options()
      ("groupName,g", po::value(&groupName)->required(), "groupName without domain");
  // clang-format on
  frame.positionals().add("groupName", 1);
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
  // The name is sent untrimmed, unlike in VTRXaddGroup, so surrounding spaces reach the server as
  // given.
  const bool replied = connection->delGroup(errorNumber, message, groupName);
  // The outcome texts name the group; the next step is a check of the group listing on standard
  // error.
  return reportCommandOutcome(replied, errorNumber, message, connection->lastFailure(),
                              {"delete group failed!", "delete group failed with error '",
                               "group '" + groupName + "' successfully deleted!",
                               checkListingOnStandardError(ListedEntry::kGroup, groupName)});
}
