// Whether a program's output really reached standard output. A listing, a
// token, a success line or a usage text is the point of a run: when it is
// lost the run failed, and says so, unless the reader went away, which ends
// a program as quietly as it ends shell tools.
#pragma once

// The lines of a lost output, kStandardOutputLost and
// kStandardOutputLostAfterChange, are worded in failure_words.h.
#include "common/process/failure_words.h"

// Flushes standard output. When it could not take everything written to it:
// if its reader has gone (a closed pipe, as after "| head -1"), ends the
// process by SIGPIPE; otherwise (a full disk, /dev/full) writes lostMessage
// on standard error (printErrorLine) and returns false. The program then
// ends with status 1.
bool flushStandardOutput(const char* lostMessage = kStandardOutputLost);

// For a program that ends with status after writing to standard output:
// status when flushStandardOutput succeeded, 1 when it did not.
int finishStandardOutput(int status, const char* lostMessage = kStandardOutputLost);
