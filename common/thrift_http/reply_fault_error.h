// What the reading of a reply throws for a reply it finds unreadable: the
// fault as data (reply_fault.h) and no sentence, each class the kind of
// Thrift exception that a reader of its layer is expected to throw, so
// that the transport and the generated code treat it as they treat
// Thrift's own. The call's failure catches either as a ReplyFaultError
// (call_failure.h).
#pragma once

#include <utility>

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/reply_fault.h"

// The fault that an unreadable reply's exception carries.
class ReplyFaultError {
 public:
  const ReplyFault& fault() const { return fault_; }

 protected:
  explicit ReplyFaultError(ReplyFault fault) : fault_(std::move(fault)) {}
  ~ReplyFaultError() = default;

 private:
  ReplyFault fault_;
};

// Found in the reply's HTTP framing: TTransportException CORRUPTED_DATA.
class ReplyFramingError : public apache::thrift::transport::TTransportException,
                          public ReplyFaultError {
 public:
  explicit ReplyFramingError(ReplyFault fault)
      : TTransportException(CORRUPTED_DATA), ReplyFaultError(std::move(fault)) {}
};

// Found in the Thrift message the body holds: TProtocolException
// INVALID_DATA.
class ReplyMessageError : public apache::thrift::protocol::TProtocolException,
                          public ReplyFaultError {
 public:
  explicit ReplyMessageError(ReplyFault fault)
      : TProtocolException(INVALID_DATA), ReplyFaultError(std::move(fault)) {}
};
