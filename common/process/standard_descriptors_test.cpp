#include "common/process/standard_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// What became of the standard descriptors in a process that started with
// some of them closed and mended them.
struct Mended {
  // For 0, 1 and 2: 'p' still the pipe it started on, 'n' the null device
  // open for reading only,
  // 'c' closed, '?' anything else.
  char states[3] = {'?', '?', '?'};
  // Descriptors open before the closing and after the mending.
  int openBefore = -1;
  int openAfter = -1;
  bool unmended = false;
  UnmendedDescriptor failure = {-1, 0};
};

int openDescriptorCount() {
  DIR* const folder = opendir("/proc/self/fd");
  if (folder == nullptr) {
    return -1;
  }
  int count = 0;
  while (const dirent* entry = readdir(folder)) {
    count += entry->d_name[0] != '.';
  }
  closedir(folder);
  return count;
}

char stateOf(int descriptor, const struct stat& nullDevice) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    return errno == EBADF ? 'c' : '?';
  }
  if (S_ISFIFO(status.st_mode)) {
    return 'p';
  }
  // Read-only, so that writing to a closed output still fails.
  if (S_ISCHR(status.st_mode) && status.st_rdev == nullDevice.st_rdev &&
      (fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    return 'n';
  }
  return '?';
}

// In a child process with a pipe on 0, 1 and 2: closes those in closed,
// mends them with nullDevice and reports what became of them.
Mended mendInChild(const std::set<int>& closed, const char* nullDevice) {
  int report[2];
  int standard[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe(standard) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    Mended mended;
    struct stat null {};
    stat("/dev/null", &null);
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
      dup2(standard[descriptor == 0 ? 0 : 1], descriptor);
    }
    close(standard[0]);
    close(standard[1]);
    mended.openBefore = openDescriptorCount();
    for (const int descriptor : closed) {
      close(descriptor);
    }
    const std::optional<UnmendedDescriptor> failure = mendClosedStandardDescriptors(nullDevice);
    mended.openAfter = openDescriptorCount();
    mended.unmended = failure.has_value();
    if (failure) {
      mended.failure = *failure;
    }
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
      mended.states[descriptor] = stateOf(descriptor, null);
    }
    const bool written = write(report[1], &mended, sizeof mended) == sizeof mended;
    _exit(written ? 0 : 1);
  }
  close(report[1]);
  close(standard[0]);
  close(standard[1]);
  Mended mended;
  const bool read = child > 0 && ::read(report[0], &mended, sizeof mended) == sizeof mended;
  close(report[0]);
  int status = 0;
  if (child > 0) {
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no report";
  return mended;
}

std::string statesOf(const Mended& mended) {
  return std::string(mended.states, 3);
}

TEST(MendClosedStandardDescriptors, PutsTheNullDeviceInPlaceOfEachClosedOneAndOnlyThere) {
  const struct {
    std::set<int> closed;
    std::string states;
  } cases[] = {
      {{}, "ppp"},     {{0}, "npp"},    {{1}, "pnp"},    {{2}, "ppn"},
      {{0, 1}, "nnp"}, {{0, 2}, "npn"}, {{1, 2}, "pnn"}, {{0, 1, 2}, "nnn"},
  };
  for (const auto& c : cases) {
    const std::string what = testing::PrintToString(c.closed);
    const Mended mended = mendInChild(c.closed, "/dev/null");
    EXPECT_FALSE(mended.unmended) << what;
    EXPECT_EQ(c.states, statesOf(mended)) << what;
    EXPECT_EQ(mended.openBefore, mended.openAfter) << what << ": no other descriptor left open";
  }
}

// The null device cannot be opened: the first closed descriptor is named
// with the reason, and none is left taken by anything else.
TEST(MendClosedStandardDescriptors, NamesTheFirstClosedOneWhenTheNullDeviceCannotBeOpened) {
  const struct {
    std::set<int> closed;
    int unmended;
    std::string states;
  } cases[] = {
      {{0}, 0, "cpp"},
      {{1, 2}, 1, "pcc"},
      {{0, 1, 2}, 0, "ccc"},
  };
  for (const auto& c : cases) {
    const std::string what = testing::PrintToString(c.closed);
    const Mended mended = mendInChild(c.closed, "/nonexistent/null");
    ASSERT_TRUE(mended.unmended) << what;
    EXPECT_EQ(c.unmended, mended.failure.descriptor) << what;
    EXPECT_EQ(ENOENT, mended.failure.error) << what;
    EXPECT_EQ(c.states, statesOf(mended)) << what;
  }
}

TEST(MendClosedStandardDescriptors, OpensNothingWhenNoneIsClosed) {
  const Mended mended = mendInChild({}, "/nonexistent/null");
  EXPECT_FALSE(mended.unmended);
  EXPECT_EQ("ppp", statesOf(mended));
}

}  // namespace
