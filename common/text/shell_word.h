// A text as one word of a command line that the user may paste into bash,
// which reads it back as the same bytes: the name in a command that a
// program prints for the user to run. Three forms: exact, one that a
// terminal shows as it is, and one that stays on one line (for standard
// error through a pipe or into a file).
#pragma once

#include <string>

// The text as it is when it needs no quoting (letters, digits and
// "-_.,:/@%+="), otherwise in single quotes: "'Test Group'", "'it'\''s'".
std::string shellWord(const std::string& text);

// The word as a terminal shows it: shellWord(text) when the terminal shows
// text as it is (see terminal_text.h); otherwise in bash's $'...' quoting,
// each byte that the terminal would show escaped written as an escape that
// bash reads back to that byte ("\t", "\n", "\r", or "\xHH": each byte of a
// character, as bash reads "\u" by the locale), a backslash as "\\" and a
// quote as "\'", the rest as it is: "$'jo\xe2\x80\xaee'", "$'it\'s\x1b'".
// It holds no control or invisible character of its own, and the terminal
// shows it as it is.
std::string terminalShellWord(const std::string& text);

// The word on one line: shellWord(text) when text holds no control
// character (C0, DEL or C1; see one_line_text.h); otherwise in bash's $'...'
// quoting as terminalShellWord writes it, with only the bytes of the control
// characters escaped ("\t", "\n", "\r", or "\xHH") and every other byte as
// it is: "$'a\nb'", "$'a\xc2\x9b'".
std::string oneLineShellWord(const std::string& text);

// The word for a line on standard error: terminalShellWord(text) when that
// is a terminal (onTerminal), else oneLineShellWord(text).
std::string shownShellWord(const std::string& text, bool onTerminal);
