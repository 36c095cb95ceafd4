// What a program does when memory runs out: a failed allocation anywhere
// (operator new, and so every container and string) ends it with the one
// line "out of memory!" on standard error and status 1, instead of an
// abort without a word.
#pragma once

// Installs the new-handler that ends the program so. It allocates nothing:
// the line goes out with one write(2) to descriptor 2, then _exit(1).
void endProgramWhenMemoryRunsOut();
