// Reading and judging the header of a reply: both readers of replies (the
// clients' ReplyReadingProtocol and, for concurrent clients, the reading
// side of ReplyCheckingProtocol) read it and refuse a reply that does not
// answer the call that the writing side recorded in a CallRecord.
//
// The message type of a reply is read and judged as the integer that came
// over the wire; only T_REPLY or T_EXCEPTION ever reach the client as a
// TMessageType. A T_EXCEPTION reply always passes: the client reads and
// throws the TApplicationException that it carries, whatever method it
// names.
#pragma once

#include <cstdint>
#include <string>

#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include "common/thrift_http/call_record.h"

/// The generated synchronous clients skip a reply of the wrong type or for
/// another method and then wait for one that never comes; refusing it here,
/// once its body is consumed, ends the call with an error instead.
///
/// Refuses the reply whose header input has just read, unless it answers
/// the call that call records: skips its body, ends its message and read
/// and throws TProtocolException INVALID_DATA.
void refuseStrayReply(apache::thrift::protocol::TProtocol& input, const std::string& name,
                      int32_t messageType, const CallRecord& call);

// Reads the header of a binary-protocol message through in, versioned or
// not (as TBinaryProtocol without strict reading), with its message type
// as the plain integer from the wire.
template <class Protocol>
uint32_t readBinaryMessageHeader(Protocol& in, std::string& name, int32_t& messageType,
                                 int32_t& seqid) {
  using apache::thrift::protocol::TProtocolException;
  constexpr int32_t kVersionMask = static_cast<int32_t>(0xffff0000);
  constexpr int32_t kVersion1 = static_cast<int32_t>(0x80010000);
  int32_t size = 0;
  uint32_t bytes = in.readI32(size);
  if (size < 0) {
    if ((size & kVersionMask) != kVersion1) {
      throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
    }
    messageType = size & 0xff;
    bytes += in.readString(name);
  } else {
    // Before versions: the name's length, its bytes, the type as one byte.
    name.clear();
    for (int32_t i = 0; i < size; ++i) {
      int8_t byte = 0;
      bytes += in.readByte(byte);
      name.push_back(static_cast<char>(byte));
    }
    int8_t type = 0;
    bytes += in.readByte(type);
    messageType = type;
  }
  return bytes + in.readI32(seqid);
}
