// VTRXuserList: shows the users and groups of the server's user database, all
// users, all groups, one user or one group, as plain names, as a detailed
// view or as CSV.
#include <unistd.h>

#include <iostream>
#include <string>

#include <boost/program_options.hpp>

#include "cli/VTRXuserList/user_list_printers.h"
#include "cli/program_frame.h"
#include "common/standard_output.h"

namespace po = boost::program_options;
using kelvora::user::VXGroup;
using kelvora::user::VXGroupPtrList;
using kelvora::user::VXUser;
using kelvora::user::VXUserPtrList;

namespace {

const char* const kUsageLine = "Usage: VTRXuserList [options]";

// What the command line asks to see, and how.
struct Listing {
  bool listUsers = false;
  bool listGroups = false;
  std::string userName;
  std::string groupName;
  bool detailed = false;
  bool csv = false;
  bool header = false;
  // Exactly one of list-users, list-groups, user and group, with a name.
  bool selectsExactlyOne = false;
};

Listing listingFrom(const po::variables_map& values) {
  Listing listing;
  int selected = 0;
  bool emptyName = false;
  if (values.count("group")) {
    listing.groupName = values["group"].as<std::string>();
    emptyName = emptyName || listing.groupName.empty();
    ++selected;
  }
  if (values.count("user")) {
    listing.userName = values["user"].as<std::string>();
    emptyName = emptyName || listing.userName.empty();
    ++selected;
  }
  listing.listGroups = values.count("list-groups") > 0;
  listing.listUsers = values.count("list-users") > 0;
  selected += listing.listGroups + listing.listUsers;
  listing.detailed = values.count("detailed") > 0;
  listing.csv = values.count("csv") > 0 || values.count("csv-with-header") > 0;
  listing.header = values.count("csv-with-header") > 0;
  listing.selectsExactlyOne = selected == 1 && !emptyName;
  return listing;
}

void printUser(ListingOutput& out, const VXUser& user, const Listing& listing, bool header) {
  if (listing.csv) {
    printUserCsv(out, user, header);
  } else if (listing.detailed) {
    printUserDetailed(out, user);
  } else {
    printUserName(out, user);
  }
}

void printGroup(ListingOutput& out, const VXGroup& group, const Listing& listing, bool header) {
  if (listing.csv) {
    printGroupCsv(out, group, header);
  } else if (listing.detailed) {
    printGroupDetailed(out, group);
  } else {
    printGroupName(out, group);
  }
}

// Runs the one query of the listing and prints its outcome. A call that
// fails or that the server answers with an error number is reported on
// standard error (with the server's message, when it sent one): status 1;
// so is output that could not be written. The listing goes through the
// stream's buffer and is flushed once at the end, or line by line on a
// terminal.
int runQuery(CLIServiceConnection& connection, const Listing& listing) {
  ListingOutput out(std::cout, isatty(STDOUT_FILENO) == 1);
  int32_t errorNumber = 0;
  std::string message;
  if (listing.listUsers) {
    VXUserPtrList users;
    if (!connection.getUsers(errorNumber, message, users) || errorNumber != 0) {
      std::cerr << "error while getting all users. Error was: '" << message << "'." << std::endl;
      return 1;
    }
    bool first = true;
    for (const auto& user : users) {
      if (!out.good()) {
        break;
      }
      printUser(out, *user, listing, listing.header && first);
      first = false;
    }
  }
  if (listing.listGroups) {
    VXGroupPtrList groups;
    if (!connection.getGroups(errorNumber, message, groups) || errorNumber != 0) {
      std::cerr << "error while getting all groups.'" << message << "'." << std::endl;
      return 1;
    }
    bool first = true;
    for (const auto& group : groups) {
      if (!out.good()) {
        break;
      }
      printGroup(out, *group, listing, listing.header && first);
      first = false;
    }
  }
  if (!listing.userName.empty()) {
    std::shared_ptr<VXUser> user;
    if (!connection.getUser(errorNumber, message, user, listing.userName) || errorNumber != 0) {
      std::cerr << "error while getting a user.'" << message << "'." << std::endl;
      return 1;
    }
    if (listing.csv) {
      printUserCsv(out, *user, listing.header);
    } else {
      printUserDetailed(out, *user);
    }
  }
  if (!listing.groupName.empty()) {
    std::shared_ptr<VXGroup> group;
    if (!connection.getGroup(errorNumber, message, group, listing.groupName) ||
        errorNumber != 0) {
      std::cerr << "error while getting a group.'" << message << "'." << std::endl;
      return 1;
    }
    if (listing.csv) {
      printGroupCsv(out, *group, listing.header);
    } else {
      printGroupDetailed(out, *group);
    }
  }
  return flushStandardOutput() ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  CliProgramFrame frame({"VTRXuserList",
                         kUsageLine,
                         {"VTRXuserList -U", "VTRXuserList -G", "VTRXuserList -u demo1  -d",
                          "VTRXuserList -G -d"}});
  frame.options().add_options()
      ("list-users,U", "List all users")
      ("list-groups,G", "List all groups")
      ("user,u", po::value<std::string>(), "show information about this user")
      ("group,g", po::value<std::string>(), "show information about this group")
      ("detailed,d", "Detailed user/group view.")
      ("csv,c", "CSV user/group view.")
      ("csv-with-header,C", "CSV user/group view with header in first line.");
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }

  const Listing listing = listingFrom(frame.values());
  if (!listing.selectsExactlyOne) {
    std::cerr << "You have to specify at one of list-users, list-groups, user or group."
              << std::endl
              << std::endl;
    std::cout << kUsageLine << std::endl;
    frame.printOptionTable();
    return 1;
  }

  const auto connection = frame.connect();
  if (!connection) {
    return 1;
  }
  return runQuery(*connection, listing);
}
