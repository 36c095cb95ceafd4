/*
 * Decorates a Thrift protocol so that a reply is judged before the generated client reads it.
 * writeMessageBegin_virt remembers the name of the last call, in the name-checking mode only.
 * readMessageBegin_virt reads the header as binary fields, with the message type as a raw integer,
 * and passes it to checkReply. checkReply lets through T_EXCEPTION and a matching T_REPLY, and
 * drains and refuses anything else.
 */
#include "common/reply_checking_protocol.h"

#include <utility>

#include <thrift/transport/TTransport.h>

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;

ReplyCheckingProtocol::ReplyCheckingProtocol(std::shared_ptr<TProtocol> protocol, Check check)
    : TProtocolDecorator(std::move(protocol)), check_(check) {}

uint32_t ReplyCheckingProtocol::writeMessageBegin_virt(const std::string& name,
                                                       const TMessageType messageType,
                                                       const int32_t seqid) {
  // Only the synchronous form remembers the call: the concurrent one may
  // write from one thread while another reads.
  if (check_ == Check::MessageTypeAndName && (messageType == apache::thrift::protocol::T_CALL ||
                                              messageType == apache::thrift::protocol::T_ONEWAY)) {
    callName_ = name;
  }
  return TProtocolDecorator::writeMessageBegin_virt(name, messageType, seqid);
}

uint32_t ReplyCheckingProtocol::readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                                      int32_t& seqid) {
  int32_t type = 0;
  // Reads through this decorator's forwarded readI32, readString and readByte, so the wrapped
  // protocol must use the binary encoding.
  const uint32_t bytes = readBinaryMessageHeader(*this, name, type, seqid);
  checkReply(*this, name, type);
  messageType = static_cast<TMessageType>(type);
  return bytes;
}

void ReplyCheckingProtocol::checkReply(TProtocol& input, const std::string& name,
                                       int32_t messageType) const {
  if (messageType == apache::thrift::protocol::T_EXCEPTION) {
    return;
  }
  if (messageType == apache::thrift::protocol::T_REPLY &&
      (check_ == Check::MessageTypeOnly || name == callName_)) {
    return;
  }
  // The stray message is consumed before the throw, so the next message read from the transport
  // starts at a message boundary.
  input.skip(apache::thrift::protocol::T_STRUCT);
  input.readMessageEnd();
  input.getTransport()->readEnd();
  throw TProtocolException(TProtocolException::INVALID_DATA);
}
