// The one way the programs write a line on standard error: a failure, a
// refusal, a warning. Every such line goes through printErrorLine, so that
// each is escaped by the same rule and ends the same way, and so that a
// standard error that is closed or full costs the program nothing but the
// line. (The out-of-memory line, which must not allocate, is written by
// out_of_memory.h alone.)
#pragma once

#include <string>

// Writes line and a line end on standard error (std::cerr, flushed), line
// shown as shownOnStandardError shows text that the program did not write
// (shown_text.h): escaped on a terminal, its control characters (C0, DEL,
// C1) escaped elsewhere.
// A line is the program's own words with foreign text in them; the
// program's words hold no control bytes and are shown as written, so the
// whole line is passed once. When standard error cannot take the line (it
// is closed, full, or its reader has gone) the line is lost: nothing is
// thrown, and the next line is tried again. The exit status stays the
// caller's.
void printErrorLine(const std::string& line);
