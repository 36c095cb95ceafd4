// The token tool's --port value: an int on the command line that must name
// a TCP port, since it goes into the connection and into the session token.
#pragma once

#include <cstdint>

// Returns the port, or throws the option parser's invalid_option_value for
// --port when the value lies outside 1..65535 (rather than keeping only its
// low 16 bits, which would silently dial another port).
uint16_t checkedPort(int value);
