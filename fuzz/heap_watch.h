// Counts the heap the process holds through operator new, so that a fuzz
// harness can tell how far one input made it grow. heap_watch.cpp replaces
// the global operator new and delete of the program it is linked into; the
// counts are those of the allocator (malloc_usable_size), the same before
// and after, under AddressSanitizer as without it. Single-threaded use only.
#pragma once

#include <cstddef>

namespace heap_watch {

// Bytes held now through operator new.
std::size_t heldBytes();
// Starts a new peak at what is held now.
void resetPeak();
// The most held since the last resetPeak.
std::size_t peakBytes();

}  // namespace heap_watch
