// How text that the programs did not write themselves (names and messages
// from the server or from a certificate, names typed on the command line)
// is kept within the line it stands in where no terminal shows it: a log or
// a script reads each line on standard error as one report, so such text
// must not add lines of its own, nor go back to the start of its line. Each
// C0 control byte (0x00 to 0x1F: line feed, carriage return, tab, escape
// and the others) is written as the escape that a terminal shows for it
// (appendByteEscape in terminal_text.h: "\n", "\r", "\t", "\x1b"); every
// other byte stays as it came.
#pragma once

#include <string>
#include <string_view>

// Whether byte is a C0 control byte, which text on one line shows escaped.
bool isC0Control(unsigned char byte);

// Appends text to shown with each C0 control byte escaped.
void appendKeptOnOneLine(std::string& shown, std::string_view text);

// The text as appendKeptOnOneLine shows it.
std::string keptOnOneLine(std::string_view text);
