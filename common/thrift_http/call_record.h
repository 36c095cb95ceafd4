// The call a client last wrote, as its writing side records it and its
// reading side judges the reply by: one small record that both sides share
// (ReplyCheckingProtocol writes it, refuseStrayReply in reply_header.h and
// ReplyReadingProtocol read it), so that neither side needs the other.
#pragma once

#include <string>

struct CallRecord {
  enum class Check {
    // For a synchronous client, one call at a time: a reply must be a
    // T_REPLY named as the call last written.
    MessageTypeAndName,
    // For a concurrent client, which matches replies to calls by sequence
    // id and compares the names itself: a reply must be a T_REPLY.
    MessageTypeOnly,
  };

  explicit CallRecord(Check check = Check::MessageTypeAndName) : check(check) {}

  // How a reply is judged against the recorded call.
  const Check check;
  // The name of the call last written (only recorded for MessageTypeAndName).
  std::string lastCallName;
};
