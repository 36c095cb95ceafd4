// What the server sends when a call misbehaves: for each way of misbehaving,
// the answer that goes out in place of, or around, the reply the service
// handler made.
#pragma once

#include <cstdint>
#include <string>

#include "testserver/misbehaviour.h"
#include "testserver/request_dispatcher.h"

namespace testserver {

// A call the service handler has answered.
struct HandledCall {
  std::string method;  // without its service, e.g. "delUser"
  int32_t seqid = 0;
  std::string reply;  // the handler's Thrift reply
};

// True when the handler abandons a call that misbehaves so, leaving the
// database untouched: the call gets no Thrift reply of its making.
bool replacesReply(const Misbehaviour& misbehaviour);

// The answer to `call` when it misbehaves as `misbehaviour`. A misbehaviour
// that the handler plays itself (e.g. Unauthorized) gets the handler's reply.
HttpAnswer misbehavingAnswer(const Misbehaviour& misbehaviour, const HandledCall& call);

}  // namespace testserver
