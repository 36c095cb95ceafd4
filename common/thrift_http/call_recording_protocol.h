// The writing side of the reply check: a protocol layer that records the
// call a client writes, so that its reading side can refuse a reply which
// does not answer it before the generated client can misread it.
//
// The synchronous clients that Thrift generates skip the body of a reply of
// the wrong message type or for another method and then go on reading a
// result from whatever follows on the input: over HTTP that waits for a
// reply that never comes. The client's input protocol, ReplyReadingProtocol,
// judges each reply header against the record (refuseStrayReply,
// common/thrift_http/reply_header.h) and refuses such a reply with a
// TProtocolException INVALID_DATA instead, after the stray message has been
// consumed.
//
// The layer sits directly beneath the generated client, above any
// multiplexing protocol, so that it sees the bare method names that the
// client writes and that a server replies with:
//
//   capped TBinaryProtocol(StreamingHttpClient) <- TMultiplexedProtocol("cli")
//     <- CallRecordingProtocol <- VantorixCLIServiceClient
//
// Only the output passes through it; no decorator stands in the way of the
// reply's reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocolDecorator.h>

#include "common/thrift_http/call_record.h"

class CallRecordingProtocol : public apache::thrift::protocol::TProtocolDecorator {
 public:
  explicit CallRecordingProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol);

  uint32_t writeMessageBegin_virt(const std::string& name,
                                  const apache::thrift::protocol::TMessageType messageType,
                                  const int32_t seqid) override;

  // The record of the calls written, for the input protocol of the same
  // client to judge the replies by.
  std::shared_ptr<const CallRecord> record() const { return record_; }

 private:
  std::shared_ptr<CallRecord> record_;
};
