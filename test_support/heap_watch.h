// The one counting allocator of the tests: heap_watch.cpp replaces the
// global operator new and delete (every form, the nothrow ones included) of
// the program it is linked into, and counts the heap the process holds
// through them, so that a test or a fuzz harness can tell how far one
// reading made it grow. The counts are those of the allocator
// (malloc_usable_size), the same before and after, under AddressSanitizer
// as without it. Single-threaded use only.
//
// It also says how far a reply may make the heap grow: the bound that the
// reply path keeps and that the fuzz harnesses and the readers' tests
// check.
#pragma once

#include <cstddef>

namespace heap_watch {

// Bytes held now through operator new.
std::size_t heldBytes();
// Starts a new peak at what is held now.
void resetPeak();
// The most held since the last resetPeak.
std::size_t peakBytes();

// Reading replies of replyBytes in all (HTTP framing included) makes the
// heap grow by at most kFixedHeapBytes plus kHeapBytesPerReplyByte for each
// reply byte: memory follows the bytes received, never a size or a number
// of records that the reply only announces. The generated readers of a
// list of strings make room for as many strings (32 bytes each) as the
// list announces, and a list may announce elements of one byte; a record of
// the model costs some 200 bytes and comes in at least 8.
constexpr std::size_t kFixedHeapBytes = 1024 * 1024;
constexpr std::size_t kHeapBytesPerReplyByte = 64;
constexpr std::size_t replyHeapBound(std::size_t replyBytes) {
  return kFixedHeapBytes + kHeapBytesPerReplyByte * replyBytes;
}

}  // namespace heap_watch
