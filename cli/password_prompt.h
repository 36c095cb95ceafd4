// The password prompt with confirmation that the add-user and set-password
// programs show when no password was given on the command line.
#pragma once

#include <string>

#include "common/terminal/hidden_input.h"

// Asks for the password and then for it again, each after "Password:" or
// "Retype Password:" on standard output, reading a whole line with echo off
// (blanks are part of the password; the line end is not; empty lines are
// skipped, so the password is never empty; on a terminal the prompt is
// shown again on a new line after each empty line). When the two
// entries differ it says "Entered passwords do not match!" on standard
// output and asks again. Returns true with the confirmed password.
//
// Returns false, password untouched, when standard input ends before both
// entries of a round were read (also after a mismatch), having written
// kPasswordInputEndedMessage on standard error, or when an entry is longer
// than kPasswordLineLimit, having written kPasswordTooLongMessage there
// and read no further, or when a terminal may have cut an entry, having
// written kPasswordCutByTerminalMessage there: the caller must then send
// nothing and end with status 1. The terminal is left as it was found.
bool promptPassword(std::string& password);
