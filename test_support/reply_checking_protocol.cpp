#include "test_support/reply_checking_protocol.h"

#include "common/thrift_http/reply_header.h"

using apache::thrift::protocol::TMessageType;

uint32_t ReplyCheckingProtocol::readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                                      int32_t& seqid) {
  int32_t type = 0;
  const uint32_t bytes = readBinaryMessageHeader(*this, name, type, seqid);
  // Judged for a concurrent client as the answer to a call of its own name.
  refuseStrayReply(*this, name, type,
                   check_ == Check::MessageTypeOnly ? CallRecord{name} : *record());
  messageType = static_cast<TMessageType>(type);
  return bytes;
}
