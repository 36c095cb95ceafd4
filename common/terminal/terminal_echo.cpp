#include "common/terminal/terminal_echo.h"

#include <termios.h>
#include <unistd.h>

void setStdinEcho(bool on) {
  termios attributes{};
  // Not a terminal: there is nothing to switch, and writing back the empty
  // record would only risk clobbering whatever is there.
  if (tcgetattr(STDIN_FILENO, &attributes) != 0)
    return;
  if (on)
    attributes.c_lflag |= ECHO;
  else
    attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &attributes);
}
