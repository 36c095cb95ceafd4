// A server stand-in for a client on a TestConnection: it answers every call
// with one hand-built reply and keeps the calls it got.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "idl/service_test/binary_messages.h"
#include "idl/service_test/test_connection.h"

namespace service_test {

// A server stand-in that answers every call with a reply of the given type
// and body, under the call's name (or the name given) and sequence id. The
// headers of the calls are kept in order.
struct ScriptedServer {
  std::vector<MessageHeader> calls;
  std::vector<std::string> callBodies;

  void answerWith(TestConnection& connection, TMessageType type, const std::string& body,
                  const std::optional<std::string>& replyName = std::nullopt) {
    connection.onFlush = [this, type, body, replyName](TestConnection& c) {
      SplitMessage call = splitMessage(c.takeWritten());
      calls.push_back(call.header);
      callBodies.push_back(call.body);
      c.supply(message(replyName.value_or(call.header.name), type, call.header.seqid, body));
    };
  }
};

}  // namespace service_test
