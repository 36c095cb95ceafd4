// Text that a program did not write itself (from the server, or typed on
// the command line and echoed back) as it goes to standard output or
// standard error: escaped (see terminal_text.h) when that stream is a
// terminal, every byte as it is when it is a pipe or a file, so that scripts
// see the server's data unchanged. Whether each stream is a terminal is
// asked once, on first use.
#pragma once

#include <string>

bool standardOutputIsTerminal();
bool standardErrorIsTerminal();

// A whole line or a part of one; the text written around it must hold no
// control bytes of its own.
std::string shownOnStandardOutput(const std::string& text);
std::string shownOnStandardError(const std::string& text);
