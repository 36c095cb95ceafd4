// What a program does when memory runs out: a failed allocation anywhere
// (operator new, and so every container and string), or a thread that
// cannot get the address space for its stack, ends it with the one line
// "out of memory!" on standard error and status 1, instead of an abort
// without a word or with the C++ runtime's.
#pragma once

// Installs the new-handler that ends the program so. It allocates nothing:
// the line goes out with one write(2) to descriptor 2, then _exit(1), with
// SIGPIPE ignored first, so that a standard error whose reader has gone
// ends the program with status 1 too.
void endProgramWhenMemoryRunsOut();

// Installs the terminate handler that ends the program so when the
// exception that nothing caught is a std::system_error that a thread could
// not start (resource_unavailable_try_again or not_enough_memory) and the
// address space for another thread's stack cannot be had either: a library
// that starts threads while it is initialised, before main, throws it so
// under `ulimit -v`. Any other exception, a thread refused for another
// reason (a limit on processes) and a call of std::terminate without one go
// to the handler that was installed before, the C++ runtime's. Install it
// once, before any library is initialised; it allocates nothing.
void endProgramWhenAThreadFindsNoMemory();
