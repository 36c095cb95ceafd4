/*
 * Formats users and groups as lines of a ListingOutput, in three views: the bare name, a labelled
 * block, and a CSV row. Each printer appends to the string that out.line() returns and then closes
 * that line with out.endLine(), so every field of a line must be appended before endLine. The CSV
 * printers share the helpers in the anonymous namespace: needsQuotes decides whether a field gets
 * quotes, appendDoubled doubles quotes inside a field, and appendCsvNames joins a list into one
 * field. Numbers go through std::to_chars, which uses no locale, so no digit grouping appears.
 */
#include "cli/VTRXuserList/user_list_printers.h"

#include <charconv>
#include <cstdint>
#include <string>

using kelvora::user::VXGroup;
using kelvora::user::VXUser;

namespace {

const char* const kIndent = "        ";

// Ten chars hold any uint32_t in decimal, because the largest value, 4294967295, has ten digits.
// Only the digits up to the returned ptr are appended, and no terminator is written.
void appendNumber(std::string& line, uint32_t number) {
  char digits[10];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  line.append(digits, static_cast<std::string::size_type>(end - digits));
}

// Whether the text holds a separator, a double quote or a line break.
bool needsQuotes(const std::string& text) {
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      return true;
    }
  }
  return false;
}

// Appends the text with each double quote doubled.
void appendDoubled(std::string& line, const std::string& text) {
  std::string::size_type start = 0;
  for (auto quote = text.find('"'); quote != std::string::npos; quote = text.find('"', start)) {
    line.append(text, start, quote + 1 - start);
    line += '"';
    start = quote + 1;
  }
  // Appends the tail after the last quote, or the whole text when it holds no quote.
  line.append(text, start, std::string::npos);
}

void appendQuoted(std::string& line, const std::string& text) {
  line += '"';
  appendDoubled(line, text);
  line += '"';
}

// The field as it is, or quoted when it needs it.
void appendCsvField(std::string& line, const std::string& text) {
  if (needsQuotes(text)) {
    appendQuoted(line, text);
  } else {
    line += text;
  }
}

// The names joined by ";" as one field, quoted when any name needs it.
template <typename Names>
void appendCsvNames(std::string& line, const Names& names) {
  // The list is a single CSV field, so one name that needs quotes puts quotes around the whole
  // joined field. For example, {"x,y", "z"} becomes "x,y;z".
  bool quoted = false;
  for (const std::string& name : names) {
    quoted = quoted || needsQuotes(name);
  }
  if (quoted) {
    line += '"';
  }
  // The separator is empty before the first name and ";" afterwards, so it never leads or trails.
  // An empty list appends nothing.
  const char* separator = "";
  for (const std::string& name : names) {
    line += separator;
    separator = ";";
    if (quoted) {
      appendDoubled(line, name);
    } else {
      line += name;
    }
  }
  if (quoted) {
    line += '"';
  }
}

// The labels carry their own padding, so the values line up. The value is written as it is, with
// no quoting.
void printLabelled(ListingOutput& out, const char* label, const std::string& value) {
  out.line() += label;
  out.line() += value;
  out.endLine();
}

void printLabelled(ListingOutput& out, const char* label, uint32_t value) {
  out.line() += label;
  appendNumber(out.line(), value);
  out.endLine();
}

template <typename Names>
void printIndented(ListingOutput& out, const Names& names) {
  for (const std::string& name : names) {
    // kIndent takes the place of the label, so each name sits on its own line after eight blanks.
    printLabelled(out, kIndent, name);
  }
}

void printHeader(ListingOutput& out, const char* header) {
  out.line() += header;
  out.endLine();
}

}  // namespace

void printUserName(ListingOutput& out, const VXUser& user) {
  out.line() += user.getName();
  out.endLine();
}

void printGroupName(ListingOutput& out, const VXGroup& group) {
  out.line() += group.getName();
  out.endLine();
}

void printUserDetailed(ListingOutput& out, const VXUser& user) {
  // The groups are fetched once, so the empty check and the indented list use the same vector.
  const std::vector<std::string> groups = user.getGroups();
  // Each block opens with an empty line, so blocks printed one after another stay apart.
  out.endLine();
  printLabelled(out, "Username:    ", user.getName());
  printLabelled(out, "User-ID:     ", user.getUid());
  printLabelled(out, "Description: ", user.getDescription());
  printLabelled(out, "Disabled:    ", user.isDisabled() ? "true" : "false");
  // With groups, the label line ends after its padding and the names follow on indented lines.
  // Without groups, "No groups" fills that line.
  printLabelled(out, "Groups:      ", groups.empty() ? "No groups" : "");
  printIndented(out, groups);
}

void printGroupDetailed(ListingOutput& out, const VXGroup& group) {
  const auto members = group.getUsers();
  out.endLine();
  printLabelled(out, "Groupname:   ", group.getName());
  printLabelled(out, "Group-ID:    ", group.getGid());
  printLabelled(out, "Description: ", group.getDescription());
  printLabelled(out, "Members:     ", members.empty() ? "No members" : "");
  printIndented(out, members);
}

void printUserCsv(ListingOutput& out, const VXUser& user, bool header) {
  if (header) {
    // The header is a complete line of its own, ended before the row is started.
    printHeader(out, "username,userid,description,disabled,groups");
  }
  std::string& row = out.line();
  appendCsvField(row, user.getName());
  row += ',';
  appendNumber(row, user.getUid());
  row += ',';
  // The description is quoted even when needsQuotes would not require it, so an empty description
  // shows as "".
  appendQuoted(row, user.getDescription());
  // Both commas around the flag are in the literal, so the groups field follows directly.
  row += user.isDisabled() ? ",true," : ",false,";
  appendCsvNames(row, user.getGroups());
  out.endLine();
}

void printGroupCsv(ListingOutput& out, const VXGroup& group, bool header) {
  if (header) {
    printHeader(out, "groupname,groupid,description,members");
  }
  std::string& row = out.line();
  appendCsvField(row, group.getName());
  row += ',';
  appendNumber(row, group.getGid());
  row += ',';
  appendQuoted(row, group.getDescription());
  row += ',';
  appendCsvNames(row, group.getUsers());
  out.endLine();
}
