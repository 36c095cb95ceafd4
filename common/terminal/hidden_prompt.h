// A prompt answered by a line typed without echo: the loop behind the
// password prompts. The words of a refusal are the caller's.
#pragma once

#include <cstddef>
#include <ostream>

#include "common/terminal/line_read.h"

// Writes prompt on out (flushed), reads lines of at most limit bytes
// (readStdinLine) with echo off (HiddenEcho) until one is not empty, and
// then ends the output line that the unechoed line end left open. Enter
// alone is no answer: empty lines (also "\r\n") are skipped, so a line
// answered is never empty; when standard input is a terminal, each skipped
// line ends the output line and the prompt is written again, so that the
// user sees it was taken. kInputEnded when standard input ends first,
// kTooLong or kMayBeCut at the first line that is too long or may have been
// cut (the output line is ended then as well).
LineRead promptHiddenLine(std::ostream& out, const char* prompt, std::size_t limit);
