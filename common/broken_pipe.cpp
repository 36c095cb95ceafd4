/*
 * Sets SIGPIPE to ignored process-wide, so a closed peer makes writes fail instead.
 */
#include "common/broken_pipe.h"

#include <csignal>

void ignoreBrokenPipe() {
  std::signal(SIGPIPE, SIG_IGN);
}
