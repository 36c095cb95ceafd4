#include "cli/listing_command.h"

#include <gtest/gtest.h>

namespace {

TEST(ListingCommand, NamesTheUserOrGroupAsAValueOfItsOption) {
  const struct {
    ListedEntry entry;
    std::string name;
    std::string throughPipe;
    std::string onTerminal;
  } cases[] = {
      {ListedEntry::kUser, "jane", "VTRXuserList -u jane", "VTRXuserList -u jane"},
      {ListedEntry::kGroup, "Test Group", "VTRXuserList -g 'Test Group'",
       "VTRXuserList -g 'Test Group'"},
      {ListedEntry::kUser, "jo\u202Ee", "VTRXuserList -u 'jo\u202Ee'",
       "VTRXuserList -u $'jo\\xe2\\x80\\xaee'"},
      {ListedEntry::kGroup,
       "a\x1b"
       "b",
       "VTRXuserList -g $'a\\x1bb'", "VTRXuserList -g $'a\\x1bb'"},
      // A name the option parser would take for an option.
      {ListedEntry::kUser, "-U", "VTRXuserList --user=-U", "VTRXuserList --user=-U"},
      {ListedEntry::kGroup, "-h", "VTRXuserList --group=-h", "VTRXuserList --group=-h"},
      {ListedEntry::kUser, "-a\tb", "VTRXuserList --user=$'-a\\tb'",
       "VTRXuserList --user=$'-a\\tb'"},
      {ListedEntry::kGroup, "a\nb", "VTRXuserList -g $'a\\nb'", "VTRXuserList -g $'a\\nb'"},
      {ListedEntry::kUser, "a-", "VTRXuserList -u a-", "VTRXuserList -u a-"},
      // The empty name, which no option takes: the list that shows it.
      {ListedEntry::kUser, "", "VTRXuserList -U -d", "VTRXuserList -U -d"},
      {ListedEntry::kGroup, "", "VTRXuserList -G -d", "VTRXuserList -G -d"},
  };
  // Both forms run for every row; the failure message names the pipe form so a failing row can be
  // found in the table.
  for (const auto& c : cases) {
    EXPECT_EQ(c.throughPipe, listingCommand(c.entry, c.name, false)) << c.throughPipe;
    EXPECT_EQ(c.onTerminal, listingCommand(c.entry, c.name, true)) << c.throughPipe;
  }
}

}  // namespace
