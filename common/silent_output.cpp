/*
 * An output sink that discards whatever text it is given.
 */
#include "common/silent_output.h"

void silentOutput(const char* /*text*/) {}
