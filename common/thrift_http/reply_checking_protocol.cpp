/*
 * Wraps a protocol to remember each call's name and to check each reply's header against it.
 * writeMessageBegin_virt stores the name in the shared CallRecord before passing the call on.
 * readMessageBegin_virt reads the binary header itself and lets refuseStrayReply judge it against
 * that record.
 */
#include "common/thrift_http/reply_checking_protocol.h"

#include <utility>

#include "common/thrift_http/reply_header.h"

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;

ReplyCheckingProtocol::ReplyCheckingProtocol(std::shared_ptr<TProtocol> protocol, Check check)
    : TProtocolDecorator(std::move(protocol)), record_(std::make_shared<CallRecord>(check)) {}

uint32_t ReplyCheckingProtocol::writeMessageBegin_virt(const std::string& name,
                                                       const TMessageType messageType,
                                                       const int32_t seqid) {
  // Only the synchronous form remembers the call: the concurrent one may
  // write from one thread while another reads.
  if (record_->check == Check::MessageTypeAndName &&
      (messageType == apache::thrift::protocol::T_CALL ||
       messageType == apache::thrift::protocol::T_ONEWAY)) {
    // Each new call overwrites the name, so a reply is only ever checked against the latest call.
    record_->lastCallName = name;
  }
  return TProtocolDecorator::writeMessageBegin_virt(name, messageType, seqid);
}

uint32_t ReplyCheckingProtocol::readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                                      int32_t& seqid) {
  // The type is read as a plain int, so refuseStrayReply judges it before it is cast to
  // TMessageType.
  int32_t type = 0;
  const uint32_t bytes = readBinaryMessageHeader(*this, name, type, seqid);
  refuseStrayReply(*this, name, type, *record_);
  messageType = static_cast<TMessageType>(type);
  return bytes;
}
