#include "common/process/out_of_memory.h"

#include <unistd.h>

#include <cerrno>
#include <new>

namespace {

const char kOutOfMemoryLine[] = "out of memory!\n";

// Called by operator new when an allocation fails; it must not return.
// Only async-signal-safe calls, and no allocation.
[[noreturn]] void writeLineAndExit() {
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

}  // namespace

void endProgramWhenMemoryRunsOut() {
  std::set_new_handler(writeLineAndExit);
}
