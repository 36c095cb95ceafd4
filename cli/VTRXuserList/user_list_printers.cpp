#include "cli/VTRXuserList/user_list_printers.h"

#include <string>
#include <vector>

#include "common/string_helpers.h"

using kelvora::user::VXGroup;
using kelvora::user::VXUser;

namespace {

const char* const kIndent = "        ";

// Appends the field in double quotes, each double quote inside doubled.
void appendQuoted(std::string& line, const std::string& text) {
  line += '"';
  std::string::size_type start = 0;
  for (auto quote = text.find('"'); quote != std::string::npos; quote = text.find('"', start)) {
    line.append(text, start, quote + 1 - start);
    line += '"';
    start = quote + 1;
  }
  line.append(text, start, std::string::npos);
  line += '"';
}

// The field as it is, or quoted when it holds a separator, a quote or a
// line break.
void appendCsvField(std::string& line, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    line += text;
  } else {
    appendQuoted(line, text);
  }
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
  // Each row is built whole and written at once: a listing prints many.
  std::string row;
  appendCsvField(row, user.getName());
  row += ',';
  row += std::to_string(user.getUid());
  row += ',';
  appendQuoted(row, user.getDescription());
  row += user.isDisabled() ? ",true," : ",false,";
  appendCsvField(row, joinStrings(user.getGroups(), ";"));
  out << row << std::endl;
}

void printGroupCsv(std::ostream& out, const VXGroup& group, bool header) {
  if (header) {
    out << "groupname,groupid,description,members" << std::endl;
  }
  const auto members = group.getUsers();
  const std::vector<std::string> memberList(members.begin(), members.end());
  std::string row;
  appendCsvField(row, group.getName());
  row += ',';
  row += std::to_string(group.getGid());
  row += ',';
  appendQuoted(row, group.getDescription());
  row += ',';
  appendCsvField(row, joinStrings(memberList, ";"));
  out << row << std::endl;
}
