// How text that the programs did not write themselves (names, descriptions
// and messages from the server, names from the command line) is shown on a
// terminal: so that it cannot steer the terminal (set its title, write to
// the clipboard, move the cursor, hide lines), each byte that could is shown
// as a visible escape instead, as ls and systemctl show foreign names; and so
// that it cannot hide itself or reorder the line it stands in (the program's
// own words included), each invisible or reordering character is too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends text to shown, with these shown escaped:
// - control bytes (below 0x20, and 0x7F): tab, line feed and carriage return
//   as "\t", "\n" and "\r", the others as "\x1b" (two lowercase hex digits);
// - the C1 controls U+0080 to U+009F, byte by byte: U+009B as "\xc2\x9b";
// - each byte that is not part of valid UTF-8 (a stray continuation byte, a
//   sequence cut short, an overlong form, a surrogate, beyond U+10FFFF) as
//   "\xff";
// - the characters that are invisible or reorder the text around them: those
//   that Unicode calls default-ignorable (as the ICU library in use knows
//   them: zero-width characters and joiners, the bidirectional marks,
//   embeddings, overrides and isolates, variation selectors, fillers, the
//   soft hyphen, tag characters, and the code points kept for more of
//   them), every format character (general category Cf, as ICU knows it:
//   the interlinear annotation marks U+FFF9 to U+FFFB, the Arabic number
//   signs, the Egyptian hieroglyph format controls and the like), the
//   bidirectional controls, and the line and paragraph separators (U+2028,
//   U+2029); as "\u202e" (four lowercase hex digits) below U+10000, as
//   "\U000e0041" (eight) above.
// Everything else, printable ASCII (the backslash included) and valid UTF-8,
// is appended as it is.
void appendEscapedForTerminal(std::string& shown, std::string_view text);

// The text as appendEscapedForTerminal shows it.
std::string escapedForTerminal(std::string_view text);

// Appends byte as appendEscapedForTerminal shows a control byte or a byte
// outside UTF-8: "\t", "\n", "\r" or "\x1b". (Within its $'...' quoting,
// bash reads each of them back as the byte.)
void appendByteEscape(std::string& shown, unsigned char byte);

// The first piece of text (which is not empty) that appendEscapedForTerminal
// shows as one: its length in bytes (a byte of ASCII, a character of valid
// UTF-8, or a byte outside it) and whether it is shown escaped.
struct TerminalPiece {
  std::size_t length;
  bool escaped;
};
TerminalPiece firstTerminalPiece(std::string_view text);
