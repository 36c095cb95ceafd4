#include "cli/VTRXuserList/listing_output.h"

void ListingOutput::endLine() {
  line_ += '\n';
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  if (flushEachLine_) {
    out_.flush();
  }
  line_.clear();
}
