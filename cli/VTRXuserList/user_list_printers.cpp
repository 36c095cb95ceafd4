#include "cli/VTRXuserList/user_list_printers.h"

#include <string>
#include <vector>

#include "common/string_helpers.h"

using kelvora::user::VXGroup;
using kelvora::user::VXUser;

namespace {

const char* const kIndent = "        ";

std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"') {
      result += '"';
    }
    result += c;
  }
  return result + "\"";
}

// The field as it is, or quoted when it holds a separator, a quote or a
// line break.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  return quoted(text);
}

}  // namespace

void printUserDetailed(std::ostream& out, const VXUser& user) {
  const std::vector<std::string> groups = user.getGroups();
  out << std::endl;
  out << "Username:    " << user.getName() << std::endl;
  out << "User-ID:     " << user.getUid() << std::endl;
  out << "Description: " << user.getDescription() << std::endl;
  out << "Disabled:    " << (user.isDisabled() ? "true" : "false") << std::endl;
  out << "Groups:      " << (groups.empty() ? "No groups" : "") << std::endl;
  for (const std::string& group : groups) {
    out << kIndent << group << std::endl;
  }
}

void printGroupDetailed(std::ostream& out, const VXGroup& group) {
  const auto members = group.getUsers();
  out << std::endl;
  out << "Groupname:   " << group.getName() << std::endl;
  out << "Group-ID:    " << group.getGid() << std::endl;
  out << "Description: " << group.getDescription() << std::endl;
  out << "Members:     " << (members.empty() ? "No members" : "") << std::endl;
  for (const std::string& member : members) {
    out << kIndent << member << std::endl;
  }
}

void printUserCsv(std::ostream& out, const VXUser& user, bool header) {
  if (header) {
    out << "username,userid,description,disabled,groups" << std::endl;
  }
  out << csvField(user.getName()) << "," << user.getUid() << "," << quoted(user.getDescription())
      << "," << (user.isDisabled() ? "true" : "false") << ","
      << csvField(joinStrings(user.getGroups(), ";")) << std::endl;
}

void printGroupCsv(std::ostream& out, const VXGroup& group, bool header) {
  if (header) {
    out << "groupname,groupid,description,members" << std::endl;
  }
  const auto members = group.getUsers();
  const std::vector<std::string> memberList(members.begin(), members.end());
  out << csvField(group.getName()) << "," << group.getGid() << ","
      << quoted(group.getDescription()) << "," << csvField(joinStrings(memberList, ";"))
      << std::endl;
}
