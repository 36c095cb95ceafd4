// The protocol with which the clients read the server's replies: the binary
// protocol compiled for the concrete StreamingHttpClient, so that each read
// goes to the transport's inline fast path, with the reply check and every
// bound on what a reply announces built in, and nothing stacked on it.
//
// - readMessageBegin refuses a body that is not a Thrift message with
//   NotThriftReply (not_thrift_reply.h), whatever its Content-Type says: an
//   empty one, which it tells apart from one cut short, and one whose first
//   word is not the binary protocol's version 1, which the header reader
//   judges (reply_header.h). It reads the header with its message type as
//   an integer and judges it against the CallRecord that the client's
//   output protocol, a CallRecordingProtocol, keeps: a reply that does not
//   answer the call is refused before the client sees it. An exception
//   message (T_EXCEPTION) is read to its end there, its exception's message
//   and type as data, and thrown as a ServerException (server_exception.h):
//   the client only ever sees a T_REPLY.
// - A field, element, key or value type that is no Thrift type is refused
//   as it is read, with a ReplyMessageError (a TProtocolException
//   INVALID_DATA) that holds its code, so that no TType holds a value
//   outside the enumeration.
// - A string, list, set or map may announce no more than the caps of
//   capped_binary_protocol.h (SIZE_LIMIT), and no more than the rest of the
//   reply body can hold, at least one byte per element (the transport's
//   END_OF_FILE), before anything is allocated for it. A struct of its
//   field stop alone is one byte; what a record costs once it is in the
//   model is bounded where the model is made (cli/list_reply_reader.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>

#include "common/thrift_http/call_record.h"
#include "common/thrift_http/streaming_http_client.h"

class ReplyReadingProtocol
    : public apache::thrift::protocol::TBinaryProtocolT<StreamingHttpClient> {
 public:
  using TType = apache::thrift::protocol::TType;
  using TMessageType = apache::thrift::protocol::TMessageType;

  // Reads from transport; replies are judged against the call that the
  // writing side records in call as it writes it.
  ReplyReadingProtocol(std::shared_ptr<StreamingHttpClient> transport,
                       std::shared_ptr<const CallRecord> call);

  uint32_t readMessageBegin(std::string& name, TMessageType& messageType, int32_t& seqid);
  uint32_t readFieldBegin(std::string& name, TType& fieldType, int16_t& fieldId);
  uint32_t readListBegin(TType& elemType, uint32_t& size);
  uint32_t readSetBegin(TType& elemType, uint32_t& size);
  uint32_t readMapBegin(TType& keyType, TType& valType, uint32_t& size);
  uint32_t readString(std::string& str);
  uint32_t readBinary(std::string& str) { return readString(str); }
  uint32_t skip(TType type) { return apache::thrift::protocol::skip(*this, type); }

  // The same through the TProtocol interface, which the generated code uses.
  uint32_t readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                 int32_t& seqid) override {
    return readMessageBegin(name, messageType, seqid);
  }
  uint32_t readFieldBegin_virt(std::string& name, TType& fieldType, int16_t& fieldId) override {
    return readFieldBegin(name, fieldType, fieldId);
  }
  uint32_t readListBegin_virt(TType& elemType, uint32_t& size) override {
    return readListBegin(elemType, size);
  }
  uint32_t readSetBegin_virt(TType& elemType, uint32_t& size) override {
    return readSetBegin(elemType, size);
  }
  uint32_t readMapBegin_virt(TType& keyType, TType& valType, uint32_t& size) override {
    return readMapBegin(keyType, valType, size);
  }
  uint32_t readString_virt(std::string& str) override { return readString(str); }
  uint32_t readBinary_virt(std::string& str) override { return readString(str); }
  uint32_t skip_virt(TType type) override { return skip(type); }

 private:
  // Reads the rest of an exception message, as the library's
  // TApplicationException reads it, and throws its message and type as a
  // ServerException.
  [[noreturn]] void throwServerException();
  // Reads a type code and refuses one that names no Thrift type.
  uint32_t readType(TType& type);
  // Reads a container size and refuses it beyond the cap or the rest of the
  // body, at elementBytes per element.
  uint32_t readContainerSize(uint32_t& size, int64_t elementBytes);
  // The fewest bytes an element of type takes on the wire, at least one.
  int64_t elementBytes(TType type);

  std::shared_ptr<const CallRecord> call_;
};
