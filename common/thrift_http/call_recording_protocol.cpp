/*
 * Notes the name of each call or oneway message written in the one record made with this layer,
 * then writes every header through the wrapped protocol unchanged.
 */
#include "common/thrift_http/call_recording_protocol.h"

#include <utility>

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;

CallRecordingProtocol::CallRecordingProtocol(std::shared_ptr<TProtocol> protocol)
    : TProtocolDecorator(std::move(protocol)), record_(std::make_shared<CallRecord>()) {}

uint32_t CallRecordingProtocol::writeMessageBegin_virt(const std::string& name,
                                                       const TMessageType messageType,
                                                       const int32_t seqid) {
  // Replies and exceptions written through this layer leave the record alone, so it still names
  // the last call sent.
  if (messageType == apache::thrift::protocol::T_CALL ||
      messageType == apache::thrift::protocol::T_ONEWAY) {
    record_->lastCallName = name;
  }
  return TProtocolDecorator::writeMessageBegin_virt(name, messageType, seqid);
}
