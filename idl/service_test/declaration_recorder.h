// A protocol that records the IDL declaration of what is written through it
// instead of the bytes: the ground the declaration readers stand on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <thrift/protocol/TVirtualProtocol.h>
#include <thrift/transport/TBufferTransports.h>

namespace service_test {

using apache::thrift::protocol::TMessageType;

// A protocol that keeps, instead of bytes, what a write tells it: the message
// header, the name of the outermost struct, and for each of its fields the
// id, the name and the IDL type. Types are told apart as the wire tells them
// (i8 by the byte write, binary by the binary write), a nested struct by the
// name it begins with, a list by its element type (a list of structs by its
// first element's name, so give such lists one element).
class DeclarationRecorder : public apache::thrift::protocol::TVirtualProtocol<DeclarationRecorder> {
 public:
  struct Field {
    int16_t id;
    std::string name;
    std::string type;
  };

  std::string message;  // "call logon", "oneway logon" or "other logon"
  std::string structName;
  std::vector<Field> fields;

  DeclarationRecorder()
      : TVirtualProtocol(std::make_shared<apache::thrift::transport::TMemoryBuffer>()) {}

  uint32_t writeMessageBegin(const std::string& name, const TMessageType type, const int32_t) {
    message = (type == apache::thrift::protocol::T_CALL     ? "call "
               : type == apache::thrift::protocol::T_ONEWAY ? "oneway "
                                                            : "other ") +
              name;
    return 0;
  }
  uint32_t writeMessageEnd() { return 0; }
  uint32_t writeStructBegin(const char* name) {
    if (depth_ == 0)
      structName = name;
    if (depth_ == 1)
      resolve(name);
    ++depth_;
    return 0;
  }
  uint32_t writeStructEnd() {
    --depth_;
    return 0;
  }
  uint32_t writeFieldBegin(const char* name, const apache::thrift::protocol::TType,
                           const int16_t id) {
    if (depth_ == 1) {
      fields.push_back({id, name, ""});
      pending_ = true;
    }
    return 0;
  }
  uint32_t writeFieldEnd() { return 0; }
  uint32_t writeFieldStop() { return 0; }
  uint32_t writeListBegin(const apache::thrift::protocol::TType element, const uint32_t size) {
    if (depth_ != 1)
      return 0;
    resolve("list<");
    if (element == apache::thrift::protocol::T_STRUCT && size > 0) {
      pending_ = true;  // named by the first element
    } else {
      fields.back().type += codeName(element);
    }
    return 0;
  }
  uint32_t writeListEnd() {
    if (depth_ == 1)
      fields.back().type += ">";
    pending_ = false;
    return 0;
  }
  uint32_t writeSetBegin(const apache::thrift::protocol::TType, const uint32_t) {
    return resolve("set");
  }
  uint32_t writeSetEnd() { return 0; }
  uint32_t writeMapBegin(const apache::thrift::protocol::TType,
                         const apache::thrift::protocol::TType, const uint32_t) {
    return resolve("map");
  }
  uint32_t writeMapEnd() { return 0; }
  uint32_t writeBool(const bool) { return resolve("bool"); }
  uint32_t writeByte(const int8_t) { return resolve("i8"); }
  uint32_t writeI16(const int16_t) { return resolve("i16"); }
  uint32_t writeI32(const int32_t) { return resolve("i32"); }
  uint32_t writeI64(const int64_t) { return resolve("i64"); }
  uint32_t writeDouble(const double) { return resolve("double"); }
  uint32_t writeString(const std::string&) { return resolve("string"); }
  uint32_t writeBinary(const std::string&) { return resolve("binary"); }

 private:
  uint32_t resolve(const std::string& type) {
    if (depth_ == 1 && pending_) {
      fields.back().type += type;
      pending_ = false;
    }
    return 0;
  }
  static std::string codeName(apache::thrift::protocol::TType type) {
    switch (type) {
      case apache::thrift::protocol::T_BOOL:
        return "bool";
      case apache::thrift::protocol::T_BYTE:
        return "i8";
      case apache::thrift::protocol::T_I16:
        return "i16";
      case apache::thrift::protocol::T_I32:
        return "i32";
      case apache::thrift::protocol::T_I64:
        return "i64";
      case apache::thrift::protocol::T_STRING:
        return "string";
      case apache::thrift::protocol::T_STRUCT:
        return "struct";
      default:
        return "type" + std::to_string(type);
    }
  }

  int depth_ = 0;
  bool pending_ = false;
};

}  // namespace service_test
