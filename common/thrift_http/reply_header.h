// Reading and judging the header of a reply: the clients' reader of
// replies, ReplyReadingProtocol, reads it, which refuses a body that is not
// a Thrift message, and refuses a reply that does not answer the call that
// the writing side recorded in a CallRecord. (The tests' reply check for
// generated clients that read and write through one protocol,
// test_support/reply_checking_protocol.h, does the same.)
//
// The message type of a reply is read and judged as the integer that came
// over the wire; only T_REPLY or T_EXCEPTION ever pass as a TMessageType. A
// T_EXCEPTION reply always passes, whatever method it names: its exception
// is read after it (ReplyReadingProtocol throws it as a ServerException).
#pragma once

#include <cstdint>
#include <string>

#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include "common/thrift_http/call_record.h"
#include "common/thrift_http/not_thrift_reply.h"

/// The generated synchronous clients skip a reply of the wrong type or for
/// another method and then wait for one that never comes; refusing it here,
/// once its body is consumed, ends the call with an error instead.
///
/// Refuses the reply whose header input has just read, unless it answers
/// the call that call records: skips its body, ends its message and read
/// and throws TProtocolException INVALID_DATA.
void refuseStrayReply(apache::thrift::protocol::TProtocol& input, const std::string& name,
                      int32_t messageType, const CallRecord& call);

// Reads the header of a binary-protocol message through in, with its
// message type as the plain integer from the wire. It is the one judge of
// whether a reply is a Thrift message: a first word that is not version 1
// of the binary protocol (0x80 0x01, a byte the protocol leaves unused, the
// message type) makes it none, refused with NotThriftReply kNotAMessage.
// The version's bytes are read one at a time, so that a body that ends
// within them is judged on those it has: one that ends after the first
// matches, or after the version, is a message cut short (the transport's
// END_OF_FILE).
template <class Protocol>
uint32_t readBinaryMessageHeader(Protocol& in, std::string& name, int32_t& messageType,
                                 int32_t& seqid) {
  constexpr uint8_t kVersion1[] = {0x80, 0x01};
  uint32_t bytes = 0;
  for (const uint8_t expected : kVersion1) {
    int8_t byte = 0;
    bytes += in.readByte(byte);
    if (static_cast<uint8_t>(byte) != expected) {
      throw NotThriftReply(NotThriftReply::Body::kNotAMessage);
    }
  }
  int16_t unusedAndType = 0;
  bytes += in.readI16(unusedAndType);
  messageType = unusedAndType & 0xff;
  bytes += in.readString(name);
  return bytes + in.readI32(seqid);
}
