// Linked with the programs' allocator (process_allocator: mimalloc, unless
// the build uses the C library's malloc), so that its operator new is the
// one that must call the handler.
#include "common/process/out_of_memory.h"

#include <cstdint>
#include <functional>
#include <string>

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

TEST(OutOfMemoryDeathTest, TheProgramFrameInstallsTheHandler) {
  EXPECT_EXIT(
      {
        ProgramFrame frame({"VTRXtest", "Usage: VTRXtest", {}});
        kept = new char[impossibleSize];
      },
      testing::ExitedWithCode(1), kOnlyTheLine);
}

}  // namespace
