// A peer that closes the connection while we write must surface as a write
// error, not end the process through SIGPIPE (TLS writes go through plain
// write calls that would raise it).
#pragma once

// Ignores SIGPIPE for the whole process.
void ignoreBrokenPipe();
