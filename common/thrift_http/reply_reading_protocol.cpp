#include "common/thrift_http/reply_reading_protocol.h"

#include <algorithm>
#include <utility>

#include "common/thrift_http/capped_binary_protocol.h"
#include "common/thrift_http/not_thrift_reply.h"
#include "common/thrift_http/reply_fault_error.h"
#include "common/thrift_http/reply_header.h"
#include "common/thrift_http/server_exception.h"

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
  throw ReplyMessageError(reply_fault::UnknownTypeCode{code});
}

// The type that code names, when it names a type a value can have.
inline TType valueType(int8_t code) {
  if (code < 0 || code > 31 || ((kValueTypes >> code) & 1u) == 0) {
    unknownType(code);
  }
  return static_cast<TType>(code);
}

}  // namespace

// readMessageBegin replaces the library's reading of a message header, and
// with it the library's strict-read setting: only the caps are set.
ReplyReadingProtocol::ReplyReadingProtocol(std::shared_ptr<StreamingHttpClient> transport,
                                           std::shared_ptr<const CallRecord> call)
    : TBinaryProtocolT<StreamingHttpClient>(std::move(transport)), call_(std::move(call)) {
  setStringSizeLimit(kMaxStringBytes);
  setContainerSizeLimit(kMaxContainerElements);
}

uint32_t ReplyReadingProtocol::readMessageBegin(std::string& name, TMessageType& messageType,
                                                int32_t& seqid) {
  // The header reader would find an empty body cut short.
  if (trans_->atBodyEnd()) {
    throw NotThriftReply(NotThriftReply::Body::kEmpty);
  }
  int32_t type = 0;
  const uint32_t bytes = readBinaryMessageHeader(*this, name, type, seqid);
  refuseStrayReply(*this, name, type, *call_);
  if (type == protocol::T_EXCEPTION) {
    throwServerException();
  }
  messageType = protocol::T_REPLY;
  return bytes;
}

void ReplyReadingProtocol::throwServerException() {
  // Field 1 is the message, field 2 the type; any other field is skipped,
  // and a field sent twice counts as sent last. Without a type it is
  // UNKNOWN (0).
  std::string message;
  int32_t type = 0;
  std::string name;
  readStructBegin(name);
  while (true) {
    TType fieldType = protocol::T_STOP;
    int16_t fieldId = 0;
    readFieldBegin(name, fieldType, fieldId);
    if (fieldType == protocol::T_STOP) {
      break;
    }
    if (fieldId == 1 && fieldType == protocol::T_STRING) {
      readString(message);
    } else if (fieldId == 2 && fieldType == protocol::T_I32) {
      readI32(type);
    } else {
      skip(fieldType);
    }
    readFieldEnd();
  }
  readStructEnd();
  readMessageEnd();
  trans_->readEnd();
  throw ServerException(message, type);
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
  return bytes + readI16(fieldId);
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
