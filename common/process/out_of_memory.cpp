#include "common/process/out_of_memory.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

namespace {

const char kOutOfMemoryLine[] = "out of memory!\n";

// Called by operator new when an allocation fails, and by the terminate
// handler below; it must not return. Only async-signal-safe calls, and no
// allocation.
[[noreturn]] void writeLineAndExit() {
  // Standard error may be a pipe whose reader has gone, and the line may
  // come before the program has made SIGPIPE harmless: the status is 1
  // all the same, not a death by the signal.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  const char* left = kOutOfMemoryLine;
  size_t size = sizeof kOutOfMemoryLine - 1;
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, left, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      break;
    left += written;
    size -= static_cast<size_t>(written);
  }
  _exit(1);
}

std::terminate_handler terminateHandlerBefore = nullptr;

// The address space a new thread's stack takes (its size and guard), or 0
// when it cannot be told.
size_t threadStackMapping() {
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) != 0)
    return 0;
  size_t stack = 0;
  size_t guard = 0;
  pthread_attr_getstacksize(&defaults, &stack);
  pthread_attr_getguardsize(&defaults, &guard);
  pthread_attr_destroy(&defaults);
  return stack + guard;
}

// Whether `size` bytes of address space can be had now: mapped without
// memory behind them and given back at once.
bool addressSpaceLeft(size_t size) {
  void* const mapped =
      mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED)
    return false;
  munmap(mapped, size);
  return true;
}

// Whether the exception being handled says that a thread could not start
// for want of address space. std::thread reports a refused thread as
// EAGAIN, whether its stack could not be mapped or a limit on processes was
// reached; only a stack that cannot be mapped now is the first.
bool aThreadFoundNoMemory() {
  if (!std::current_exception())
    return false;
  try {
    throw;
  } catch (const std::system_error& error) {
    const std::error_code code = error.code();
    if (code != std::errc::resource_unavailable_try_again && code != std::errc::not_enough_memory)
      return false;
  } catch (...) {
    return false;
  }
  const size_t stack = threadStackMapping();
  return stack > 0 && !addressSpaceLeft(stack);
}

[[noreturn]] void endProgramWhenTheThreadFoundNoMemory() {
  if (aThreadFoundNoMemory())
    writeLineAndExit();
  if (terminateHandlerBefore)
    terminateHandlerBefore();
  std::abort();
}

}  // namespace

void endProgramWhenMemoryRunsOut() {
  std::set_new_handler(writeLineAndExit);
}

void endProgramWhenAThreadFindsNoMemory() {
  if (std::get_terminate() != endProgramWhenTheThreadFoundNoMemory)
    terminateHandlerBefore = std::set_terminate(endProgramWhenTheThreadFoundNoMemory);
}
