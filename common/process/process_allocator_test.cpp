#include <mimalloc.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The kernel's flags ("VmFlags:" in /proc/self/smaps) of the mapping that
// holds address; empty if none does.
std::string mappingFlags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start, end;
    char dash;
    std::istringstream range(line);
    if (line.rfind("VmFlags:", 0) == 0) {
      if (inside)
        return line;
    } else if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    }
  }
  return "";
}

bool hasFlag(const std::string& flags, const std::string& flag) {
  std::istringstream words(flags);
  std::string word;
  while (words >> word)
    if (word == flag)
      return true;
  return false;
}

TEST(ProcessAllocator, MallocAndNewAreMimalloc) {
  std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(40)), std::free);
  auto object = std::make_unique<std::string>(100, 'x');
  EXPECT_TRUE(mi_is_in_heap_region(block.get()));
  EXPECT_TRUE(mi_is_in_heap_region(object.get()));
  EXPECT_TRUE(mi_is_in_heap_region(object->data()));
}

// No allocator can give this many bytes; volatile, so that the compiler
// cannot see it.
volatile size_t impossibleSize = SIZE_MAX / 4;
void* volatile kept;

// A new-handler that ends the program in a way of its own.
[[noreturn]] void exitWithThree() {
  _exit(3);
}

// mimalloc has no memory to give: malloc and each form of operator new
// reach the new-handler, which ends the program, instead of aborting.
TEST(ProcessAllocatorDeathTest, AFailedAllocationReachesTheNewHandler) {
  const std::align_val_t aligned{64};
  const struct {
    const char* form;
    std::function<void()> allocate;
  } cases[] = {
      {"malloc", [] { kept = std::malloc(impossibleSize); }},
      {"new", [] { kept = ::operator new(impossibleSize); }},
      {"new[]", [] { kept = ::operator new[](impossibleSize); }},
      {"aligned new", [&] { kept = ::operator new(impossibleSize, aligned); }},
      {"nothrow new", [] { kept = ::operator new(impossibleSize, std::nothrow); }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          std::set_new_handler(exitWithThree);
          c.allocate();
        },
        testing::ExitedWithCode(3), "")
        << c.form;
  }
}

// The options hold in the program: the arenas of a large block are marked
// for transparent huge pages (flag "hg"), which the kernel honours as its
// settings allow.
TEST(ProcessAllocator, ArenasAskForHugePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  EXPECT_TRUE(mi_option_is_enabled(mi_option_large_os_pages));
  std::vector<char> large(64 << 20);
  const std::string flags = mappingFlags(large.data());
  EXPECT_TRUE(hasFlag(flags, "hg")) << flags;
}

}  // namespace
