/*
 * Puts the null device, opened read-only, on each closed descriptor among 0 to 2. It is opened
 * once; because open takes the lowest free descriptor, it lands on the first closed one, and later
 * closed ones are dup2'd from it. With 1 and 2 closed, open returns 1 and dup2(1, 2) follows. The
 * opened descriptor is closed afterwards only if it lies above 2.
 */
#include "common/process/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool isClosed(int descriptor) {
  // Only an EBADF failure counts as closed; an open descriptor or any other failure is left alone.
  return fcntl(descriptor, F_GETFL) == -1 && errno == EBADF;
}

}  // namespace

std::optional<UnmendedDescriptor> mendClosedStandardDescriptors(const char* nullDevice) {
  int null = -1;
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (!isClosed(descriptor)) {
      continue;
    }
    if (null < 0) {
      // The lowest closed descriptor is the lowest free one: the null
      // device opens there.
      null = open(nullDevice, O_RDONLY);
      if (null < 0) {
        return UnmendedDescriptor{descriptor, errno};
      }
      if (null == descriptor) {
        continue;
      }
    }
    if (dup2(null, descriptor) < 0) {
      const int error = errno;
      // Only a descriptor above 2 is closed, so a standard descriptor already mended from it stays
      // open.
      if (null > STDERR_FILENO) {
        close(null);
      }
      return UnmendedDescriptor{descriptor, error};
    }
  }
  if (null > STDERR_FILENO) {
    close(null);
  }
  return std::nullopt;
}
