// The three views in which VTRXuserList prints users and groups: the plain
// name (written by main), the detailed block and the CSV row. Every line ends
// with a newline and a flush.
#pragma once

#include <ostream>

#include "common/vxusermanagement/VXGroup.h"
#include "common/vxusermanagement/VXUser.h"

// An empty line, then the labelled fields and one line per group, indented
// by eight blanks ("Groups:      No groups" when there are none).
void printUserDetailed(std::ostream& out, const kelvora::user::VXUser& user);

// An empty line, then the labelled fields and one line per member in sorted
// order, indented by eight blanks ("Members:     No members" when none).
void printGroupDetailed(std::ostream& out, const kelvora::user::VXGroup& group);

// With header, first "username,userid,description,disabled,groups"; then
// name,uid,"description",true|false,group;group. The description is always
// quoted; a field holding a comma, a double quote, CR or LF is quoted, and
// double quotes inside a quoted field are doubled (RFC 4180).
void printUserCsv(std::ostream& out, const kelvora::user::VXUser& user, bool header);

// With header, first "groupname,groupid,description,members"; then
// name,gid,"description",member;member with the quoting of printUserCsv.
void printGroupCsv(std::ostream& out, const kelvora::user::VXGroup& group, bool header);
