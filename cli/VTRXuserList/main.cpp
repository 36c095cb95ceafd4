// VTRXuserList: shows the users and groups of the server's user database, all
// users, all groups, one user or one group, as plain names, as a detailed
// view or as CSV.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "cli/VTRXuserList/user_list_printers.h"
#include "cli/cli_program_frame.h"
#include "common/process/error_line.h"
#include "common/process/failure_words.h"
#include "common/process/shown_text.h"
#include "common/process/standard_output.h"

namespace po = boost::program_options;
using kelvora::user::VXGroup;
using kelvora::user::VXGroupPtrList;
using kelvora::user::VXUser;
using kelvora::user::VXUserPtrList;

namespace {

const char* const kUsageLine = "Usage: VTRXuserList [options]";

// What the command line selects: exactly one of these.
enum class Selection { kListUsers, kListGroups, kOneUser, kOneGroup };

// One user or one group, by name, rather than a list.
bool selectsOne(Selection selection) {
  return selection == Selection::kOneUser || selection == Selection::kOneGroup;
}

// How users and groups are shown.
enum class View { kName, kDetailed, kCsv };

// What the command line asks to see, and how.
struct Listing {
  Selection selection = Selection::kListUsers;
  // The user or group shown alone; empty for a list.
  std::string name;
  View view = View::kName;
  // The CSV header line goes before the first row.
  bool header = false;
};

// The listing, or nothing unless exactly one of list-users, list-groups, user
// and group was given, the last two with a name.
std::optional<Listing> listingFrom(const po::variables_map& values) {
  const struct {
    const char* option;
    Selection selection;
  } choices[] = {{"list-users", Selection::kListUsers},
                 {"list-groups", Selection::kListGroups},
                 {"user", Selection::kOneUser},
                 {"group", Selection::kOneGroup}};
  Listing listing;
  int selected = 0;
  for (const auto& choice : choices) {
    if (values.count(choice.option) == 0) {
      continue;
    }
    ++selected;
    listing.selection = choice.selection;
    if (selectsOne(choice.selection)) {
      listing.name = values[choice.option].as<std::string>();
      if (listing.name.empty()) {
        return std::nullopt;
      }
    }
  }
  if (selected != 1) {
    return std::nullopt;
  }
  listing.header = values.count("csv-with-header") > 0;
  if (values.count("csv") > 0 || listing.header) {
    listing.view = View::kCsv;
  } else if (values.count("detailed") > 0) {
    listing.view = View::kDetailed;
  }
  return listing;
}

// The three views of users or of groups.
template <typename Entry>
struct Printers {
  void (*name)(ListingOutput&, const Entry&);
  void (*detailed)(ListingOutput&, const Entry&);
  void (*csv)(ListingOutput&, const Entry&, bool header);
};

const Printers<VXUser> kUserPrinters{printUserName, printUserDetailed, printUserCsv};
const Printers<VXGroup> kGroupPrinters{printGroupName, printGroupDetailed, printGroupCsv};

// Prints the entries in the order received, the CSV header (when asked for)
// before the first only; stops once the output failed.
template <typename Entry>
void printEntries(ListingOutput& out, const Printers<Entry>& printers,
                  const std::vector<std::shared_ptr<Entry>>& entries, View view, bool header) {
  bool first = true;
  for (const auto& entry : entries) {
    if (!out.good()) {
      break;
    }
    switch (view) {
      case View::kCsv:
        printers.csv(out, *entry, header && first);
        break;
      case View::kDetailed:
        printers.detailed(out, *entry);
        break;
      case View::kName:
        printers.name(out, *entry);
        break;
    }
    first = false;
  }
}

// The start of the line on standard error after a failed query; the
// server's message and "'." follow.
const char* failureLine(Selection selection) {
  switch (selection) {
    case Selection::kListUsers:
      return "error while getting all users. Error was: '";
    case Selection::kListGroups:
      return "error while getting all groups.'";
    case Selection::kOneUser:
      return "error while getting a user.'";
    case Selection::kOneGroup:
      return "error while getting a group.'";
  }
  return "";
}

// Runs the one query of the listing and prints its outcome. A call that
// fails or that the server answers with an error number is reported on
// standard error (with the server's message when it answered, or why the
// call failed): status 1;
// so is output that could not be written. The listing goes through the
// stream's buffer and is flushed once at the end, or line by line on a
// terminal. On a terminal the server's text is shown escaped; on standard
// error it stays on its line wherever that goes (shown_text.h).
int runQuery(CLIServiceConnection& connection, const Listing& listing) {
  int32_t errorNumber = 0;
  std::string message;
  VXUserPtrList users;
  VXGroupPtrList groups;
  bool replied = false;
  switch (listing.selection) {
    case Selection::kListUsers:
      replied = connection.getUsers(errorNumber, message, users);
      break;
    case Selection::kListGroups:
      replied = connection.getGroups(errorNumber, message, groups);
      break;
    case Selection::kOneUser:
      replied = connection.getUser(errorNumber, message, users.emplace_back(), listing.name);
      break;
    case Selection::kOneGroup:
      replied = connection.getGroup(errorNumber, message, groups.emplace_back(), listing.name);
      break;
  }
  if (!replied || errorNumber != 0) {
    // The server's message when it answered; why the call failed otherwise.
    const std::string why = replied ? message : failureCause(connection.lastFailure());
    printErrorLine(failureLine(listing.selection) + why + "'.");
    return 1;
  }
  // A single user or group is always shown in the detailed view, unless as CSV.
  const View view =
      selectsOne(listing.selection) && listing.view != View::kCsv ? View::kDetailed : listing.view;
  ListingOutput out(std::cout, standardOutputIsTerminal());
  printEntries(out, kUserPrinters, users, view, listing.header);
  printEntries(out, kGroupPrinters, groups, view, listing.header);
  return flushStandardOutput() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  CliProgramFrame frame(
      {"VTRXuserList",
       kUsageLine,
       {"VTRXuserList -U", "VTRXuserList -G", "VTRXuserList -u demo1  -d", "VTRXuserList -G -d"}});
  // clang-format off
  frame.options().add_options()
      ("list-users,U", "List all users")
      ("list-groups,G", "List all groups")
      ("user,u", po::value<std::string>(), "show information about this user")
      ("group,g", po::value<std::string>(), "show information about this group")
      ("detailed,d", "Detailed user/group view.")
      ("csv,c", "CSV user/group view.")
      ("csv-with-header,C", "CSV user/group view with header in first line.");
  // clang-format on
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  const std::optional<Listing> listing = listingFrom(frame.values());
  if (!listing) {
    printErrorLine("You have to specify at one of list-users, list-groups, user or group.");
    printErrorLine("");
    std::cout << kUsageLine << std::endl;
    frame.printOptionTable();
    return 1;
  }

  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }
  return runQuery(*connection, *listing);
}
