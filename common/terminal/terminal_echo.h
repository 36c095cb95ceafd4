// Switches the echo of the terminal on standard input, so that a password
// typed at a prompt is not shown.
#pragma once

// Sets (on) or clears the ECHO flag of standard input's terminal; every other
// setting stays. Reports nothing: when standard input is no terminal, nothing
// changes. Calls do not nest.
void setStdinEcho(bool on);
