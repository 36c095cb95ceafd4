// The call a client last wrote, as its writing side records it and its
// reading side judges the reply by: one small record that both sides share
// (CallRecordingProtocol writes it, refuseStrayReply in reply_header.h and
// ReplyReadingProtocol read it), so that neither side needs the other.
#pragma once

#include <string>

struct CallRecord {
  // The name of the call last written: a reply must be a T_REPLY named so.
  std::string lastCallName;
};
