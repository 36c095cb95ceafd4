/*
 * Finishes one listing line: escaped and flushed on a terminal, written raw otherwise.
 */
#include "cli/VTRXuserList/listing_output.h"

#include "common/text/terminal_text.h"

void ListingOutput::endLine() {
  if (onTerminal_) {
    shown_.clear();
    appendEscapedForTerminal(shown_, line_);
    // The escaped text becomes the line; shown_ keeps the raw one until cleared.
    line_.swap(shown_);
  }
  line_ += '\n';
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  if (onTerminal_) {
    out_.flush();
  }
  line_.clear();
}
