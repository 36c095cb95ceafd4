#include "common/process/broken_pipe.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>

void ignoreBrokenPipe() {
  std::signal(SIGPIPE, SIG_IGN);
}

// Linux reports POLLERR for the write end of a pipe that has no reader left;
// unlike errno after a failed stream write, this cannot have been
// overwritten by anything since.
bool standardOutputReaderGone() {
  pollfd output{STDOUT_FILENO, 0, 0};
  return poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

void endByBrokenPipe() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
  raise(SIGPIPE);
}
