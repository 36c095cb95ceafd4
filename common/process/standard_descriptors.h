// The standard descriptors a program starts with. One left closed by what
// started it (`<&-`, as cron jobs and some service managers do) would be
// taken by the next descriptor the program opens, its connection or its
// time limit's timer, and the program would read its password from the
// timer or write its output into the connection. As OpenSSH's programs do,
// each closed one is put on /dev/null before anything else: a closed input
// then reads as ended. It is opened for reading only, so that writing to a
// closed output fails (EBADF) and is reported as a failed write, rather
// than dropped as a success.
#pragma once

#include <optional>

// A closed standard descriptor that could not be put on the null device:
// which one (0, 1 or 2) and the system's error number.
struct UnmendedDescriptor {
  int descriptor;
  int error;
};

// Opens nullDevice for reading in place of each of the
// descriptors 0, 1 and 2 that is closed, and leaves the open ones and no
// other descriptor open. Returns the first that could not be mended, or
// nothing when all three are open. When all three are open already it
// opens nothing.
std::optional<UnmendedDescriptor> mendClosedStandardDescriptors(
    const char* nullDevice = "/dev/null");
