#include "common/thrift_http/reply_reading_protocol.h"

#include <algorithm>
#include <utility>

#include <thrift/TApplicationException.h>

#include "common/thrift_http/capped_binary_protocol.h"
#include "common/thrift_http/not_thrift_reply.h"
#include "common/thrift_http/reply_header.h"

namespace protocol = apache::thrift::protocol;
using protocol::TMessageType;
using protocol::TProtocolException;
using protocol::TType;

namespace {

// The types a value can have, as bits at their codes.
constexpr uint32_t kValueTypes =
    1u << protocol::T_BOOL | 1u << protocol::T_BYTE | 1u << protocol::T_DOUBLE |
    1u << protocol::T_I16 | 1u << protocol::T_I32 | 1u << protocol::T_I64 |
    1u << protocol::T_STRING | 1u << protocol::T_STRUCT | 1u << protocol::T_MAP |
    1u << protocol::T_SET | 1u << protocol::T_LIST;

[[noreturn]] void unknownType(int8_t code) {
  throw TProtocolException(TProtocolException::INVALID_DATA,
                           "unknown type code " + std::to_string(code));
}

// The type that code names, when it names a type a value can have.
inline TType valueType(int8_t code) {
  if (code < 0 || code > 31 || ((kValueTypes >> code) & 1u) == 0) {
    unknownType(code);
  }
  return static_cast<TType>(code);
}

}  // namespace

ReplyReadingProtocol::ReplyReadingProtocol(std::shared_ptr<StreamingHttpClient> transport,
                                           std::shared_ptr<const CallRecord> call)
    : TBinaryProtocolT<StreamingHttpClient>(std::move(transport), kMaxStringBytes,
                                            kMaxContainerElements, false, true),
      call_(std::move(call)) {}

uint32_t ReplyReadingProtocol::readMessageBegin(std::string& name, TMessageType& messageType,
                                                int32_t& seqid) {
  exceptionMessage_ = false;
  exceptionTypeNext_ = false;
  unknownExceptionType_ = false;
  refuseUnlessThriftMessage();
  int32_t type = 0;
  const uint32_t bytes = readBinaryMessageHeader(*this, name, type, seqid);
  refuseStrayReply(*this, name, type, *call_);
  messageType = static_cast<TMessageType>(type);  // T_REPLY or T_EXCEPTION
  exceptionMessage_ = messageType == protocol::T_EXCEPTION;
  return bytes;
}

void ReplyReadingProtocol::refuseUnlessThriftMessage() {
  // The first two bytes of the version word: 0x80 0x01.
  const uint8_t* start = nullptr;
  const uint32_t received = trans_->peekBody(&start, 2);
  if (received == 0) {
    throw NotThriftReply::empty();
  }
  if (start[0] != 0x80 || (received == 2 && start[1] != 0x01)) {
    throw NotThriftReply::withContentType(trans_->contentType());
  }
}

uint32_t ReplyReadingProtocol::readFieldBegin(std::string& /*name*/, TType& fieldType,
                                              int16_t& fieldId) {
  int8_t code = 0;
  const uint32_t bytes = readByte(code);
  if (code == protocol::T_STOP) {
    fieldType = protocol::T_STOP;
    fieldId = 0;
    return bytes;
  }
  fieldType = valueType(code);
  const uint32_t read = bytes + readI16(fieldId);
  if (exceptionMessage_) {
    exceptionTypeNext_ = fieldType == protocol::T_I32 && fieldId == 2;
  }
  return read;
}

uint32_t ReplyReadingProtocol::readI32_virt(int32_t& value) {
  using apache::thrift::TApplicationException;
  const uint32_t bytes = readI32(value);
  if (exceptionTypeNext_) {
    exceptionTypeNext_ = false;
    if (value < TApplicationException::UNKNOWN ||
        value > TApplicationException::UNSUPPORTED_CLIENT_TYPE) {
      unknownExceptionType_ = true;
      value = TApplicationException::UNKNOWN;
    }
  }
  return bytes;
}

uint32_t ReplyReadingProtocol::readType(TType& type) {
  int8_t code = 0;
  const uint32_t bytes = readByte(code);
  type = valueType(code);
  return bytes;
}

int64_t ReplyReadingProtocol::elementBytes(TType type) {
  // The library counts an empty struct as nothing, but even that has its
  // stop byte.
  return std::max(1, getMinSerializedSize(type));
}

uint32_t ReplyReadingProtocol::readContainerSize(uint32_t& size, int64_t elementBytes) {
  int32_t announced = 0;
  const uint32_t bytes = readI32(announced);
  if (announced < 0) {
    throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
  }
  if (announced > container_limit_) {
    throw TProtocolException(TProtocolException::SIZE_LIMIT);
  }
  trans_->checkReadBytesAvailable(announced * elementBytes);
  size = static_cast<uint32_t>(announced);
  return bytes;
}

uint32_t ReplyReadingProtocol::readListBegin(TType& elemType, uint32_t& size) {
  const uint32_t bytes = readType(elemType);
  return bytes + readContainerSize(size, elementBytes(elemType));
}

uint32_t ReplyReadingProtocol::readSetBegin(TType& elemType, uint32_t& size) {
  const uint32_t bytes = readType(elemType);
  return bytes + readContainerSize(size, elementBytes(elemType));
}

uint32_t ReplyReadingProtocol::readMapBegin(TType& keyType, TType& valType, uint32_t& size) {
  uint32_t bytes = readType(keyType);
  bytes += readType(valType);
  return bytes + readContainerSize(size, elementBytes(keyType) + elementBytes(valType));
}

uint32_t ReplyReadingProtocol::readString(std::string& str) {
  int32_t size = 0;
  const uint32_t bytes = readI32(size);
  if (size < 0) {
    throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
  }
  if (size > string_limit_) {
    throw TProtocolException(TProtocolException::SIZE_LIMIT);
  }
  trans_->checkReadBytesAvailable(size);
  return bytes + readStringBody(str, size);
}
