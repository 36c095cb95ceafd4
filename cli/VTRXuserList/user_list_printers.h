// The three views in which VTRXuserList prints users and groups: the plain
// name, the detailed block and the CSV row. Every line ends with a newline;
// ListingOutput decides when lines are flushed.
#pragma once

#include "cli/VTRXuserList/listing_output.h"
#include "common/vxusermanagement/VXGroup.h"
#include "common/vxusermanagement/VXUser.h"

// The name alone on its line.
void printUserName(ListingOutput& out, const kelvora::user::VXUser& user);
void printGroupName(ListingOutput& out, const kelvora::user::VXGroup& group);

// An empty line, then the labelled fields and one line per group, indented
// by eight blanks ("Groups:      No groups" when there are none).
void printUserDetailed(ListingOutput& out, const kelvora::user::VXUser& user);

// An empty line, then the labelled fields and one line per member in sorted
// order, indented by eight blanks ("Members:     No members" when none).
void printGroupDetailed(ListingOutput& out, const kelvora::user::VXGroup& group);

// With header, first "username,userid,description,disabled,groups"; then
// name,uid,"description",true|false,group;group. The description is always
// quoted; a field holding a comma, a double quote, CR or LF is quoted, and
// double quotes inside a quoted field are doubled (RFC 4180).
void printUserCsv(ListingOutput& out, const kelvora::user::VXUser& user, bool header);

// With header, first "groupname,groupid,description,members"; then
// name,gid,"description",member;member with the quoting of printUserCsv.
void printGroupCsv(ListingOutput& out, const kelvora::user::VXGroup& group, bool header);
