/*
 * Wraps boost's join and a bounded std::string_view::find that compares every byte, NUL included.
 */
#include "common/text/string_helpers.h"

#include <string_view>

#include <boost/algorithm/string/join.hpp>

std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator) {
  return boost::algorithm::join(parts, separator);
}

const char* findSubstring(const char* haystack, size_t haystackLength, const char* needle,
                          size_t needleLength) {
  // Tested before the needle, so an empty haystack with an empty needle gives null.
  if (haystackLength == 0)
    return nullptr;
  if (needleLength == 0)
    return haystack;
  const std::string_view text(haystack, haystackLength);
  const size_t at = text.find(std::string_view(needle, needleLength));
  return at == std::string_view::npos ? nullptr : haystack + at;
}
