// VTRXaddUser: creates one user on the server, with a password (asked for
// when not given), a description, a disabled flag and the groups to join.
#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <boost/algorithm/string.hpp>
#include <boost/program_options.hpp>

#include "cli/cli_program_frame.h"
#include "cli/command_outcome.h"
#include "cli/listing_command.h"
#include "cli/password_prompt.h"

namespace po = boost::program_options;
using kelvora::user::VXUser;

namespace {

// The group text cut at every ","; nothing is trimmed or dropped, so an
// empty text gives one empty name.
std::vector<std::string> groupList(const std::string& groupText) {
  std::vector<std::string> groups;
  boost::algorithm::split(groups, groupText, boost::algorithm::is_any_of(","),
                          boost::algorithm::token_compress_off);
  return groups;
}

}  // namespace

int main(int argc, char* argv[]) {
  CliProgramFrame frame({"VTRXaddUser",
                         "Usage: VTRXaddUser [options] <username> <password>",
                         {"VTRXaddUser demo1 password -d Test-user",
                          "VTRXaddUser demo1 password -g \"Users,Group 1;TestUsers\" -d "
                          "\"Test-user in groups \"",
                          "VTRXaddUser demo1 password --disabled -d \"Disable test-user\""}});
  // Texts not given on the command line stay empty.
  std::string userName, password, description, groupText;
  // clang-format off
  frame.options().add_options()
      ("username,u", po::value(&userName)->required(), "username without domain")
      ("password,p", po::value(&password), "password (optional)")
      ("description,d", po::value(&description), "description of the user")
      ("disabled", "creates the user disabled")
      ("groups,g", po::value(&groupText),
       "group/s (comma separated) to which this user should be added");
  // clang-format on
  frame.positionals().add("username", 1).add("password", 1);
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  boost::algorithm::trim(userName, std::locale::classic());
  const bool disabled = frame.values().count("disabled") > 0;
  const std::vector<std::string> groups = groupList(groupText);

  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }
  // A password not given, or given empty, is asked for only now, once the
  // server is known to take it.
  if (password.empty() && !promptPassword(password)) {
    return 1;
  }

  const auto user = std::make_shared<VXUser>(0, disabled, userName, description, password, 0);
  int32_t errorNumber = 0;
  std::string message;
  std::vector<std::string> addedGroups;
  const bool replied = connection->addUser(errorNumber, message, user, groups, addedGroups);
  return reportCommandOutcome(replied, errorNumber, message, connection->lastFailure(),
                              {"add user failed!", "add user failed with error '",
                               "user '" + userName + "' successfully added!",
                               checkListingOnStandardError(ListedEntry::kUser, userName)},
                              {"user added to following group/s:", addedGroups});
}
