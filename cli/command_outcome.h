// How a user or group command reports its one call: a call that failed
// (and why, and what became of the change), a reply that the server refused
// with an error number, or success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/process/failure_words.h"
#include "common/thrift_http/call_failure.h"

// The three lines a command prints about its call.
struct CommandOutcomeTexts {
  // On standard error when no reply arrived, e.g. "delete user failed!";
  // why follows on the same line (see failedChangeLine).
  std::string callFailed;
  // On standard error before the server's message when it refused, e.g.
  // "delete user failed with error '"; "'!" follows the message.
  std::string refusedBefore;
  // On standard output when the server accepted, e.g.
  // "user 'demo1' successfully deleted!".
  std::string succeeded;
  // What the user can do about the change when a call failed after its
  // request may have reached the server: look at the listing that shows it
  // (checkListingOnStandardError in listing_command.h), or set a password
  // again; worded by failedChangeLine.
  NextStep nextStep = {};
};

// Names listed after the success line: the heading, then each name on a
// line of its own after a tab (e.g. the groups a new user joined). Nothing
// when there are no names.
struct ListedNames {
  std::string heading;
  std::vector<std::string> names;
};

// Prints the line for the call's outcome (flushed) and returns the exit
// status: 1 when no reply arrived (replied is what the connection's call
// returned; failure, the connection's lastFailure(), says why) or the
// server answered with a non-zero errorNumber, whose message is printed
// (as shown_text.h shows it); 0 otherwise, whatever the message holds,
// unless the success lines could not be written (see flushStandardOutput:
// then 1 after "error while writing to standard output (the change was
// made).", or the end by SIGPIPE). On success the listed names follow
// texts.succeeded. The texts, the message and the names may hold what the
// server sent or the user typed: on a terminal they are shown escaped, and
// on standard error their control characters (C0, DEL, C1) wherever it
// goes.
int reportCommandOutcome(bool replied, int32_t errorNumber, const std::string& message,
                         const CallFailure& failure, const CommandOutcomeTexts& texts,
                         const ListedNames& listed = {});
