/*
 * Lets a reply through only if it is an exception or a reply to the recorded call; any other is
 * read to its end and then refused with INVALID_DATA.
 */
#include "common/thrift_http/reply_header.h"

#include <thrift/transport/TTransport.h>

using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;

void refuseStrayReply(TProtocol& input, const std::string& name, int32_t messageType,
                      const CallRecord& call) {
  if (messageType == apache::thrift::protocol::T_EXCEPTION) {
    return;
  }
  if (messageType == apache::thrift::protocol::T_REPLY && name == call.lastCallName) {
    return;
  }
  // The body is consumed and the read ended before the throw, so the transport's read of this
  // reply is finished when the call fails.
  input.skip(apache::thrift::protocol::T_STRUCT);
  input.readMessageEnd();
  input.getTransport()->readEnd();
  throw TProtocolException(TProtocolException::INVALID_DATA);
}
