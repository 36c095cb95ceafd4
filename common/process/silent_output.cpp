/*
 * Ignores every text it is given, so installing it as an output function silences that output.
 */
#include "common/process/silent_output.h"

void silentOutput(const char* /*text*/) {}
