// What a test reads of a Thrift message it was given as bytes: the type of
// the message that a binary-protocol body begins with (a reply, an
// exception).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

inline apache::thrift::protocol::TMessageType messageTypeOf(const std::string& body) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
  std::string name;
  apache::thrift::protocol::TMessageType type;
  int32_t seqid;
  apache::thrift::protocol::TBinaryProtocol(buffer).readMessageBegin(name, type, seqid);
  return type;
}
