// The programs' memory allocator: mimalloc, linked in place of the C
// library's malloc (and so behind operator new as well), with its options
// set here rather than from the environment, and operator new defined here
// on top of it.
//
// A listing makes hundreds of thousands of small objects; with the C
// library's malloc, most of its time goes to growing the heap and to the
// first touch of fresh 4 KiB pages. mimalloc with large OS pages asks the
// kernel for transparent huge pages on its arenas (madvise), so the same
// memory costs a few hundred page faults instead of thousands. Where the
// kernel gives no huge pages, it is mimalloc with its defaults.
//
// The options must be set before the first allocation: the C++ runtime and
// other libraries allocate while they are initialised, before any static
// constructor of the program runs. A function in .preinit_array runs before
// all of them; setting an option only writes mimalloc's option table, which
// needs nothing initialised.
//
// The operator new that the mimalloc library brings aborts when it has no
// memory to give, without calling the new-handler: the library, a C build,
// asks for the handler through a weak stand-in for std::get_new_handler that
// its hidden visibility binds to itself, and that always answers "none". So
// the allocation functions are defined here, as the language wants them:
// when mimalloc has no memory, the new-handler is called and the allocation
// tried again, until it succeeds, or until no handler is set (then
// std::bad_alloc, or a null pointer from the nothrow forms). The
// deallocation functions stay as they are: they end in mi_free, which
// frees what mi_malloc gave.
#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

void setAllocatorOptions() {
  mi_option_enable(mi_option_large_os_pages);
  // mimalloc prints nothing of its own: what the programs print is theirs.
  mi_option_disable(mi_option_verbose);
  mi_option_disable(mi_option_show_errors);
  mi_option_disable(mi_option_show_stats);
}

template <typename Allocate>
void* allocateOrCallHandler(Allocate allocate) {
  for (;;) {
    if (void* memory = allocate())
      return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
      throw std::bad_alloc();
    handler();
  }
}

void* allocate(std::size_t size) {
  return allocateOrCallHandler([size] { return mi_malloc(size); });
}

void* allocate(std::size_t size, std::align_val_t alignment) {
  return allocateOrCallHandler(
      [size, alignment] { return mi_malloc_aligned(size, static_cast<std::size_t>(alignment)); });
}

template <typename... Arguments>
void* allocateOrNull(Arguments... arguments) noexcept {
  try {
    return allocate(arguments...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateOrNull(size, alignment);
}

__attribute__((section(".preinit_array"),
               used)) void (*const vtrxSetAllocatorOptions)() = setAllocatorOptions;
