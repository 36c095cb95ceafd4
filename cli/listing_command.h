// The listing that shows whether a change to a user or a group was made, as
// the command a failed call names for the user to paste: "VTRXuserList -u
// jane", "VTRXuserList -g 'Test Group'". Pasted into bash as it is shown,
// it shows the same name, whatever bytes the name holds.
#pragma once

#include <string>

#include "common/process/failure_words.h"

// What the listing shows: a user (-u) or a group (-g).
enum class ListedEntry { kUser, kGroup };

// The command for name, its shell word in the form for a terminal (see
// terminal_text.h) when onTerminal, otherwise in the form on one line (see
// shell_word.h), as standard error keeps each failure to one line through
// a pipe too. A name that begins with "-", which the option parser would
// read as an option, follows the long option and "=" instead: "VTRXuserList
// --user=-U", "VTRXuserList --group=-admins". The empty name, which no
// option takes, is shown in the detailed list of all users or all groups,
// as the entry whose "Username:" or "Groupname:" line is empty:
// "VTRXuserList -U -d", "VTRXuserList -G -d".
std::string listingCommand(ListedEntry entry, const std::string& name, bool onTerminal);

// The step a failed call names for the change on standard error: to check
// the listing of the command, in the form for a terminal when standard
// error is one.
NextStep checkListingOnStandardError(ListedEntry entry, const std::string& name);
