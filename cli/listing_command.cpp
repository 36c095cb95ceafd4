/*
 * Chooses among the three command shapes by the name's emptiness and first byte, and leaves
 * quoting to shownShellWord with onTerminal unchanged; checkListingOnStandardError only supplies
 * that flag from standardErrorIsTerminal.
 */
#include "cli/listing_command.h"

#include "common/process/shown_text.h"
#include "common/text/shell_word.h"

std::string listingCommand(ListedEntry entry, const std::string& name, bool onTerminal) {
  const bool user = entry == ListedEntry::kUser;
  if (name.empty()) {
    return user ? "VTRXuserList -U -d" : "VTRXuserList -G -d";
  }
  const bool optionLike = name.front() == '-';
  const char* const option = optionLike ? (user ? "--user=" : "--group=") : (user ? "-u " : "-g ");
  return "VTRXuserList " + std::string(option) + shownShellWord(name, onTerminal);
}

NextStep checkListingOnStandardError(ListedEntry entry, const std::string& name) {
  return NextStep::checkListing(listingCommand(entry, name, standardErrorIsTerminal()));
}
