// An output function that drops its text. Each program installs it as the
// Thrift library's global diagnostic output, so the library prints nothing of
// its own:
//   apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
#pragma once

void silentOutput(const char* text);
