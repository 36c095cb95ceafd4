// The password prompts that the programs show when no password was given on
// the command line, and the password's rules there: how long a line a
// password may be, and what is said when a prompt took no password.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "common/terminal/line_read.h"

// The longest line a password prompt takes, in bytes, its line end not
// counted. A terminal in canonical mode keeps less (kTerminalLineLimit):
// a line it may have cut is no password either.
constexpr std::size_t kPasswordLineLimit = 4096;

// Writes prompt on out and reads one password with echo off (see
// promptHiddenLine): a line of at most kPasswordLineLimit bytes, never
// empty, or why there is none.
LineRead promptPasswordLine(std::ostream& out, const char* prompt);

// The line for an answer that is no password (passwordInputEndedLine,
// passwordTooLongLine or passwordCutByTerminalLine with the bounds above);
// the program writes it on standard error, sends nothing and ends with
// status 1.
std::string noPasswordLine(const LineRead& answer);

// Asks for the password and then for it again, each after "Password:" or
// "Retype Password:" on standard output, reading a whole line with echo off
// (blanks are part of the password; the line end is not; empty lines are
// skipped, so the password is never empty; on a terminal the prompt is
// shown again on a new line after each empty line). When the two
// entries differ it says "Entered passwords do not match!" on standard
// output and asks again. Returns true with the confirmed password.
//
// Returns false, password untouched, when standard input ends before both
// entries of a round were read (also after a mismatch: then, when standard
// input is no terminal, the line says that the passwords given did not
// match, passwordInputEndedAfterMismatchLine), when an entry is
// longer than kPasswordLineLimit (read no further), or when a terminal may
// have cut an entry, having written noPasswordLine on standard error: the
// caller must then send nothing and end with status 1. The terminal is left
// as it was found.
bool promptPassword(std::string& password);
