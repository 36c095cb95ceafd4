// The exception that the server sent for a call: the TApplicationException
// that a reply of message type T_EXCEPTION carries, as the data it holds.
// ReplyReadingProtocol reads its message and its type where it recognises
// such a reply and throws this in place of the library's class, whose type
// is an enumeration that not every number a server sends fits. What the
// type means, and how the failure reads, is the failure words' business
// (common/process/failure_words.h).
#pragma once

#include <cstdint>
#include <string>

#include <thrift/Thrift.h>

class ServerException : public apache::thrift::TException {
 public:
  ServerException(const std::string& message, int32_t type) : TException(message), type_(type) {}

  // The exception's message; "" when it came without one. what() gives it
  // when there is one.
  const std::string& message() const { return message_; }
  // Its type as sent: one of TApplicationException's types, or any other
  // number.
  int32_t type() const { return type_; }

 private:
  int32_t type_;
};
