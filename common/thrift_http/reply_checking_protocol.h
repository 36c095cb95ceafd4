// A protocol layer that refuses a reply which does not answer the call a
// client made, before the generated client can misread it.
//
// The synchronous clients that Thrift generates skip the body of a reply of
// the wrong message type or for another method and then go on reading a
// result from whatever follows on the input: over HTTP that waits for a
// reply that never comes. Built on this layer, a client gets a
// TProtocolException INVALID_DATA instead, after the stray message has been
// consumed (its body skipped, its message and read ended).
//
// The layer sits directly beneath the generated client, above any
// multiplexing protocol, so that it sees the bare method names that the
// client writes and that a server replies with:
//
//   TBinaryProtocol(THttpClient) <- TMultiplexedProtocol("cli")
//     <- ReplyCheckingProtocol <- VantorixCLIServiceClient
//
// The writing side only records the call, in a CallRecord that it shares;
// the reading side judges the reply against that record (refuseStrayReply,
// common/thrift_http/reply_header.h). A client with separate input and
// output protocols has the layer as its output protocol, where it records
// the calls, and an input protocol that judges each reply header against
// the layer's record() (ReplyReadingProtocol does), so that no decorator
// stands in the way of the reply's other reads. A client with one protocol
// for both ways (the concurrent ones) reads through the layer, which judges
// the header in the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocolDecorator.h>

#include "common/thrift_http/call_record.h"

class ReplyCheckingProtocol : public apache::thrift::protocol::TProtocolDecorator {
 public:
  using Check = CallRecord::Check;

  explicit ReplyCheckingProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                                 Check check = Check::MessageTypeAndName);

  uint32_t writeMessageBegin_virt(const std::string& name,
                                  const apache::thrift::protocol::TMessageType messageType,
                                  const int32_t seqid) override;

  uint32_t readMessageBegin_virt(std::string& name,
                                 apache::thrift::protocol::TMessageType& messageType,
                                 int32_t& seqid) override;

  // The record of the calls written, for an input protocol of the same
  // client to judge the replies by.
  std::shared_ptr<const CallRecord> record() const { return record_; }

 private:
  std::shared_ptr<CallRecord> record_;
};
