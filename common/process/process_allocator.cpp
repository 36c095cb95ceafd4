// The programs' memory allocator: mimalloc, linked in place of the C
// library's malloc (and so behind operator new as well), with its options
// set here rather than from the environment.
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
#include <mimalloc.h>

namespace {

void setAllocatorOptions() {
  mi_option_enable(mi_option_large_os_pages);
  // mimalloc prints nothing of its own: what the programs print is theirs.
  mi_option_disable(mi_option_verbose);
  mi_option_disable(mi_option_show_errors);
  mi_option_disable(mi_option_show_stats);
}

}  // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const vtrxSetAllocatorOptions)() = setAllocatorOptions;
