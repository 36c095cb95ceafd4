// without_huge_pages: runs a command with transparent huge pages unavailable
// to it, whatever the kernel's setting: PR_SET_THP_DISABLE is inherited
// across exec, so neither the command nor its allocator gets a huge page.
//
// Usage: without_huge_pages COMMAND [ARGUMENT...]
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: without_huge_pages COMMAND [ARGUMENT...]\n");
    return 2;
  }
  if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
    std::perror("prctl(PR_SET_THP_DISABLE)");
    return 1;
  }
  execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
