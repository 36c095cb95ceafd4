// Whether a program's result really reached standard output. The listing of
// VTRXuserList and the token of VTRXgetToken are the whole point of a run:
// when they are lost (a full disk, a closed pipe), the run failed.
#pragma once

// Flushes standard output. When it could not take everything written to it,
// writes "error while writing to standard output." on standard error and
// returns false.
bool flushStandardOutput();
