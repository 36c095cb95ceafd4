// How text that the programs did not write themselves (names and messages
// from the server or from a certificate, names typed on the command line)
// is kept within the line it stands in where no terminal shows it: a log or
// a script reads each line on standard error as one report, so such text
// must not add lines of its own, nor go back to the start of its line, and
// a journal (journald) keeps a line that holds a control character only as
// data that it does not show. Each control character is written as the
// escapes that a terminal shows for it (appendByteEscape in
// terminal_text.h), byte by byte:
// - the C0 control bytes (0x00 to 0x1F: line feed, carriage return, tab,
//   escape and the others) and DEL (0x7F): "\n", "\r", "\t", "\x1b", "\x7f";
// - the C1 controls U+0080 to U+009F (NEL, U+0085, among them) in UTF-8:
//   U+009B as "\xc2\x9b";
// - a byte 0x80 to 0x9F that is not part of valid UTF-8, which is a C1
//   control in the 8-bit form that some terminals still take: "\x9b".
// Every other byte stays as it came: valid UTF-8 (the line and paragraph
// separators and the bidirectional controls included, which a journal
// keeps and a terminal alone would act on) and the other bytes outside
// UTF-8 (0xA0 to 0xFF, a name in Latin-1, say).
#pragma once

#include <string>
#include <string_view>

#include "common/text/terminal_text.h"

// The first piece of text (which is not empty) as appendKeptOnOneLine
// shows it: its length in bytes (a byte, or a character of valid UTF-8)
// and whether it is a control character, shown escaped byte by byte.
TerminalPiece firstOneLinePiece(std::string_view text);

// Appends text to shown with each control character escaped.
void appendKeptOnOneLine(std::string& shown, std::string_view text);

// The text as appendKeptOnOneLine shows it.
std::string keptOnOneLine(std::string_view text);
