// The reply check of the programs for a generated client that reads and
// writes through one protocol, as the tests of the generated services build
// their clients: a CallRecordingProtocol that also reads through itself and
// judges each reply header as the programs' ReplyReadingProtocol does
// (readBinaryMessageHeader, refuseStrayReply in
// common/thrift_http/reply_header.h), so that a reply of the wrong type or
// for another method ends a call with a TProtocolException INVALID_DATA,
// after the stray message has been consumed, and a T_EXCEPTION reply reaches
// the generated code, which reads it as the library's TApplicationException.
//
// The concurrent clients match replies to calls by sequence id and compare
// the names themselves; for them a reply must only be a T_REPLY.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/thrift_http/call_recording_protocol.h"

class ReplyCheckingProtocol : public CallRecordingProtocol {
 public:
  enum class Check {
    // For a synchronous client, one call at a time: a reply must be a
    // T_REPLY named as the call last written.
    MessageTypeAndName,
    // For a concurrent client: a reply must be a T_REPLY.
    MessageTypeOnly,
  };

  explicit ReplyCheckingProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                                 Check check = Check::MessageTypeAndName)
      : CallRecordingProtocol(std::move(protocol)), check_(check) {}

  uint32_t readMessageBegin_virt(std::string& name,
                                 apache::thrift::protocol::TMessageType& messageType,
                                 int32_t& seqid) override;

 private:
  Check check_;
};
