// Linked with the programs' allocator (process_allocator: mimalloc, unless
// the build uses the C library's malloc), so that its operator new is the
// one that must call the handler.
#include "common/process/out_of_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/program_frame.h"

namespace {

// No allocator can give this many bytes; volatile, so that the compiler
// cannot see it.
volatile size_t impossibleSize = SIZE_MAX / 4;
// Where an allocation is kept, so that the compiler cannot drop it with its
// delete.
void* volatile kept;

struct alignas(64) AlignedBlock {
  char bytes[64];
};

// Exactly the line, and nothing else, on standard error.
const char kOnlyTheLine[] = "^out of memory!\n$";

TEST(OutOfMemoryDeathTest, AFailedAllocationEndsTheProgramWithOneLine) {
  const struct {
    const char* what;
    std::function<void()> allocate;
  } cases[] = {
      {"new char[]", [] { kept = new char[impossibleSize]; }},
      {"aligned new", [] { kept = new AlignedBlock[impossibleSize / sizeof(AlignedBlock)]; }},
      {"a string", [] { std::string().reserve(impossibleSize); }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          endProgramWhenMemoryRunsOut();
          c.allocate();
        },
        testing::ExitedWithCode(1), kOnlyTheLine)
        << c.what;
  }
}

// The line may come before anything made SIGPIPE harmless: a standard
// error whose reader has gone does not turn the status into a death by it.
TEST(OutOfMemoryDeathTest, AStandardErrorWithoutReaderStillEndsWithStatusOne) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0)
          _exit(2);
        close(ends[0]);
        dup2(ends[1], STDERR_FILENO);
        std::signal(SIGPIPE, SIG_DFL);
        endProgramWhenMemoryRunsOut();
        kept = new char[impossibleSize];
      },
      testing::ExitedWithCode(1), "");
}

TEST(OutOfMemoryDeathTest, TheProgramFrameInstallsTheHandler) {
  EXPECT_EXIT(
      {
        ProgramFrame frame({"VTRXtest", "Usage: VTRXtest", {}});
        kept = new char[impossibleSize];
      },
      testing::ExitedWithCode(1), kOnlyTheLine);
}

// A new-handler that ends the program in a way of its own, to tell its way
// from the terminate handler's.
[[noreturn]] void exitWithThree() {
  _exit(3);
}

// Limits the address space to what is mapped now and 4 MiB more: room for
// small allocations, none for a thread's stack of 8 MiB.
void leaveNoRoomForAThreadStack() {
  std::ifstream status("/proc/self/status");
  std::string word;
  size_t mappedKiB = 0;
  while (status >> word && word != "VmSize:") {
  }
  status >> mappedKiB;
  const rlimit limit{(mappedKiB << 10) + (size_t{4} << 20), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
}

// Ends in std::terminate with `raise`'s exception as the one being handled,
// as the C++ runtime ends a program whose exception nothing catches (one out
// of a library's initialiser, say).
void terminateWith(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    std::terminate();
  }
}

TEST(OutOfMemoryDeathTest, AThreadWithoutAddressSpaceForItsStackEndsTheProgramWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        endProgramWhenAThreadFindsNoMemory();
        std::set_new_handler(exitWithThree);
        leaveNoRoomForAThreadStack();
        terminateWith([] { std::thread([] {}).join(); });
      },
      testing::ExitedWithCode(1), kOnlyTheLine);
}

// What the handler does not take for a thread that found no memory goes to
// the C++ runtime's handler, as before.
TEST(OutOfMemoryDeathTest, OtherUncaughtExceptionsKeepTheRuntimesLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    std::function<void()> raise;
    const char* line;
  } cases[] = {
      {"a thread refused with address space to spare (a limit on processes)",
       [] {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       "terminate called after throwing an instance of 'std::system_error'"},
      {"another error", [] { throw std::runtime_error("not about memory"); },
       "terminate called after throwing an instance of 'std::runtime_error'\n"
       "  what\\(\\):  not about memory"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          endProgramWhenAThreadFindsNoMemory();
          terminateWith(c.raise);
        },
        testing::KilledBySignal(SIGABRT), c.line)
        << c.what;
  }
}

}  // namespace
