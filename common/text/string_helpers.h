// Small helpers on byte strings: joining with a separator and a bounded
// substring search.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The parts with the separator between them; an empty list gives "".
std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator);

// The first place inside haystack[0, haystackLength) where the needle's bytes
// occur, or null. Every byte counts, NUL included, and nothing beyond the given
// lengths is read. An empty haystack gives null; an empty needle matches at the
// start of any other haystack.
const char* findSubstring(const char* haystack, size_t haystackLength, const char* needle,
                          size_t needleLength);
