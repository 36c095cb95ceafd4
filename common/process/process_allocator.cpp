// The programs' memory allocator: mimalloc, linked in place of the C
// library's malloc (and so behind operator new as well), with its options
// set here rather than from the environment, and a failed allocation led
// to the program's new-handler, which is installed here too.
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
// all of them; setting an option, or the error callback, only writes
// mimalloc's tables, which needs nothing initialised.
//
// mimalloc's operator new does not call the program's new-handler when it
// has no memory to give: the library, a C build, asks for the handler
// through a weak stand-in for std::get_new_handler that its hidden
// visibility binds to itself, and that always answers "none", so it aborts
// without a word. What it does call first is its error callback, with
// ENOMEM, from operator new and from malloc alike; the callback here calls
// the new-handler from there. The programs' handler ends the program
// (out_of_memory.h); a handler that returns gets no second try.
//
// The libraries allocate while they are initialised, and one (log4cplus)
// starts threads then: under `ulimit -v` either can run out before main.
// So the new-handler, and the terminate handler that ends a program whose
// thread found no address space for its stack, are installed here, before
// any library is initialised, and not only by the program frame. Installing
// a handler only writes the C++ runtime's pointer to it.
#include <mimalloc.h>

#include <cerrno>
#include <new>

#include "common/process/out_of_memory.h"

namespace {

// mimalloc's error callback: on running out of memory, the new-handler.
void callNewHandlerWhenOutOfMemory(int error, void* /*argument*/) {
  if (error != ENOMEM) {
    return;
  }
  if (const std::new_handler handler = std::get_new_handler()) {
    handler();
  }
}

void setAllocatorOptionsAndHandlers() {
  mi_option_enable(mi_option_large_os_pages);
  // mimalloc prints nothing of its own: what the programs print is theirs.
  mi_option_disable(mi_option_verbose);
  mi_option_disable(mi_option_show_errors);
  mi_option_disable(mi_option_show_stats);
  mi_register_error(callNewHandlerWhenOutOfMemory, nullptr);
  endProgramWhenMemoryRunsOut();
  endProgramWhenAThreadFindsNoMemory();
}

}  // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const vtrxSetAllocatorOptions)() = setAllocatorOptionsAndHandlers;
