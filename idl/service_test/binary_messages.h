// Binary-protocol messages for the tests of the generated services: bytes
// written by hand, result bodies, whole messages built from a header and a
// body, and the readers that take a message or an exception apart again.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

namespace service_test {

using apache::thrift::protocol::TMessageType;

// Bytes written by hand, e.g. bytes({0x0C, 0x00, 0x01, 0x00, 0x00}).
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

// Result-struct bodies in the binary protocol.
inline const std::string kEmptyStruct = bytes({0x00});
inline const std::string kUnauthorizedOnly = bytes({0x0C, 0x00, 0x01, 0x00, 0x00});

struct MessageHeader {
  std::string name;
  TMessageType type;
  int32_t seqid;
};

inline std::shared_ptr<apache::thrift::protocol::TProtocol> binaryOver(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
  return std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport);
}

// Bytes that a function writes through a binary protocol, e.g. a result
// struct built field by field.
inline std::string encoded(const std::function<void(apache::thrift::protocol::TProtocol&)>& write) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  write(*binaryOver(buffer));
  return buffer->getBufferAsString();
}

// A whole binary-protocol message: header, then the body as given.
inline std::string message(const std::string& name, TMessageType type, int32_t seqid,
                           const std::string& body) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  binaryOver(buffer)->writeMessageBegin(name, type, seqid);
  return buffer->getBufferAsString() + body;
}

// The body of a T_EXCEPTION message: the TApplicationException it carries.
inline std::string exceptionBody(const apache::thrift::TApplicationException& x) {
  return encoded([&](apache::thrift::protocol::TProtocol& p) { x.write(&p); });
}

// The header of the message at the front of the bytes, and what follows it.
struct SplitMessage {
  MessageHeader header;
  std::string body;
};

inline SplitMessage splitMessage(const std::string& data) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
  SplitMessage out;
  binaryOver(buffer)->readMessageBegin(out.header.name, out.header.type, out.header.seqid);
  out.body = buffer->getBufferAsString();
  return out;
}

// The TApplicationException that the body of a T_EXCEPTION message carries.
inline apache::thrift::TApplicationException applicationException(const std::string& body) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
  apache::thrift::TApplicationException x;
  x.read(binaryOver(buffer).get());
  return x;
}

}  // namespace service_test
