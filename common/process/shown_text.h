// Text that a program did not write itself (from the server or a
// certificate, or typed on the command line and echoed back) as it goes to
// standard output or standard error. On a terminal it is escaped (see
// terminal_text.h), whichever stream it goes to. Elsewhere the two streams
// differ: standard output keeps every byte as it came, so that scripts see
// the server's data unchanged; standard error keeps the text on its line
// (see one_line_text.h), so that each failure stays one line in a log or a
// script, whatever a server or a certificate sent. Whether each stream is a
// terminal is asked once, on first use.
#pragma once

#include <string>

bool standardOutputIsTerminal();
bool standardErrorIsTerminal();

// A whole line or a part of one, each piece of foreign text in it passed
// once; the text written around it must hold no control bytes of its own
// (the line end goes after it).
std::string shownOnStandardOutput(const std::string& text);
std::string shownOnStandardError(const std::string& text);

// The same for a stream that is a terminal (onTerminal) or not.
std::string shownOnStandardOutput(const std::string& text, bool onTerminal);
std::string shownOnStandardError(const std::string& text, bool onTerminal);
