// SIGPIPE in the programs. A peer that closes the connection while we write
// must surface as a write error, not end the process (TLS writes go through
// plain write calls that would raise it); so SIGPIPE is ignored. Standard
// output is another matter: when its reader has gone, a program ends the way
// shell tools do, quietly killed by SIGPIPE.
#pragma once

// Ignores SIGPIPE for the whole process.
void ignoreBrokenPipe();

// Whether standard output is a pipe whose reader has gone, so that every
// write to it fails with EPIPE.
bool standardOutputReaderGone();

// Ends the process by SIGPIPE with its default action, as a write to a pipe
// without reader does when SIGPIPE is not ignored. Returns only if the
// signal could not end it.
void endByBrokenPipe();
