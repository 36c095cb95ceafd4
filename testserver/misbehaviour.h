// The ways a test can make the server misbehave on a call, and the plan of
// which call misbehaves how.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testserver {

struct Misbehaviour {
  enum class Kind {
    Unauthorized,     // the call throws the declared Unauthorized
    ErrorNumber,      // the result carries errorNumber and message
    DropConnection,   // the connection is closed without a reply
    Http500,          // HTTP 500 Internal Server Error, empty body
    Silent,           // the request is read and never answered
    CloseAfterReply,  // the reply is sent as on a kept-alive connection,
                      // then the socket is closed without telling the client
    VersionNotOne,    // getVersion: version 2, capability flag true
    CapabilityUnset,  // getVersion: version 1, capability flag not sent
    CapabilityFalse,  // getVersion: version 1, capability flag false
  };
  Kind kind;
  int32_t errorNumber = 0;
  std::string message;

  explicit Misbehaviour(Kind kind, int32_t errorNumber = 0, std::string message = "")
      : kind(kind), errorNumber(errorNumber), message(std::move(message)) {}

  static Misbehaviour unauthorized() { return Misbehaviour(Kind::Unauthorized); }
  static Misbehaviour error(int32_t number, std::string message = "") {
    return Misbehaviour(Kind::ErrorNumber, number, std::move(message));
  }
  static Misbehaviour dropConnection() { return Misbehaviour(Kind::DropConnection); }
  static Misbehaviour http500() { return Misbehaviour(Kind::Http500); }
  static Misbehaviour silent() { return Misbehaviour(Kind::Silent); }
  static Misbehaviour closeAfterReply() { return Misbehaviour(Kind::CloseAfterReply); }
  static Misbehaviour versionNotOne() { return Misbehaviour(Kind::VersionNotOne); }
  static Misbehaviour capabilityUnset() { return Misbehaviour(Kind::CapabilityUnset); }
  static Misbehaviour capabilityFalse() { return Misbehaviour(Kind::CapabilityFalse); }

  // True when the call gets no Thrift reply of the handler's making.
  bool replacesReply() const {
    return kind == Kind::DropConnection || kind == Kind::Http500 || kind == Kind::Silent ||
           kind == Kind::CapabilityUnset;
  }
};

// Thread-safe: which calls misbehave. Calls are named by their Thrift
// message name, e.g. "cli:delUser" or "vx:logon".
class MisbehaviourPlan {
 public:
  // Misbehave on the `occurrence`-th call (1 = first) to `messageName`,
  // or on every call to it when `occurrence` is 0.
  void add(const std::string& messageName, Misbehaviour misbehaviour, int occurrence = 0);
  // Counts one call to `messageName` and tells how it misbehaves, if at all.
  std::optional<Misbehaviour> onCall(const std::string& messageName);
  // Forgets every rule and every count.
  void clear();

 private:
  struct Rule {
    int occurrence;
    Misbehaviour misbehaviour;
  };
  std::mutex mutex_;
  std::map<std::string, std::vector<Rule>> rules_;
  std::map<std::string, int> counts_;
};

}  // namespace testserver
