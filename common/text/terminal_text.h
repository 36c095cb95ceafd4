// How text that the programs did not write themselves (names, descriptions
// and messages from the server, names from the command line) is shown on a
// terminal: so that it cannot steer the terminal (set its title, write to
// the clipboard, move the cursor, hide lines), each byte that could is shown
// as a visible escape instead, as ls and systemctl show foreign names; and so
// that it cannot hide itself or reorder the line it stands in (the program's
// own words included), each invisible or reordering character is too.
#pragma once

#include <string>
#include <string_view>

// Appends text to shown, with these shown escaped:
// - control bytes (below 0x20, and 0x7F): tab, line feed and carriage return
//   as "\t", "\n" and "\r", the others as "\x1b" (two lowercase hex digits);
// - the C1 controls U+0080 to U+009F, byte by byte: U+009B as "\xc2\x9b";
// - each byte that is not part of valid UTF-8 (a stray continuation byte, a
//   sequence cut short, an overlong form, a surrogate, beyond U+10FFFF) as
//   "\xff";
// - the characters that are invisible or reorder the text around them, as
//   "\u202e" (four lowercase hex digits): the bidirectional marks,
//   embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to
//   U+202E, U+2066 to U+2069), the zero-width and invisible ones (U+200B to
//   U+200D, U+2060 to U+2064, U+FEFF) and the line and paragraph separators
//   (U+2028, U+2029).
// Everything else, printable ASCII (the backslash included) and valid UTF-8,
// is appended as it is.
void appendEscapedForTerminal(std::string& shown, std::string_view text);

// The text as appendEscapedForTerminal shows it.
std::string escapedForTerminal(std::string_view text);
