/*
 * Replaces the global operator new and delete forms below with malloc and free, keeping a running
 * count of usable bytes held and the highest count since the last resetPeak. Both sides count
 * through malloc_usable_size, so each release subtracts exactly what its allocation added,
 * whatever size was asked for.
 */
#include "test_support/heap_watch.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

std::size_t held = 0;
std::size_t peak = 0;

void* allocate(std::size_t size) {
  // A zero-byte request still gets its own pointer, as operator new requires, so malloc is never
  // asked for 0.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  held += malloc_usable_size(p);
  if (held > peak) {
    peak = held;
  }
  return p;
}

void release(void* p) noexcept {
  if (p != nullptr) {
    held -= malloc_usable_size(p);
    std::free(p);
  }
}

}  // namespace

namespace heap_watch {

std::size_t heldBytes() {
  return held;
}
void resetPeak() {
  peak = held;
}
std::size_t peakBytes() {
  return peak;
}

}  // namespace heap_watch

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// The nothrow forms turn the bad_alloc thrown by allocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
