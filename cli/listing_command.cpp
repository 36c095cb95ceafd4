#include "cli/listing_command.h"

#include "common/process/failure_words.h"
#include "common/process/shown_text.h"
#include "common/text/shell_word.h"

std::string listingCommand(ListedEntry entry, const std::string& name, bool onTerminal) {
  const bool user = entry == ListedEntry::kUser;
  if (name.empty()) {
    return user ? "VTRXuserList -U -d" : "VTRXuserList -G -d";
  }
  const bool optionLike = name.front() == '-';
  const char* const option = optionLike ? (user ? "--user=" : "--group=") : (user ? "-u " : "-g ");
  return "VTRXuserList " + std::string(option) +
         (onTerminal ? terminalShellWord(name) : shellWord(name));
}

std::string checkStepOnStandardError(ListedEntry entry, const std::string& name) {
  return checkStep(listingCommand(entry, name, standardErrorIsTerminal()));
}
