// The ways a test can make the server misbehave on a call, and the plan of
// which call misbehaves how.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testserver {

struct Misbehaviour {
  // Whether the handler makes the call's reply or the network layer answers
  // in its place.
  enum class Reply { Kept, Replaced };

  // One enumerator per row of misbehaviour_kinds.def, which says what each
  // kind does.
  enum class Kind {
#define MISBEHAVIOUR(kind, factory, reply, answer) kind,
#define MISBEHAVIOUR_WITH_ARGUMENTS(kind, reply, answer) kind,
#include "testserver/misbehaviour_kinds.def"
  };
  Kind kind;
  int32_t errorNumber = 0;
  std::string message;
  std::size_t dripBytes = 1;
  std::chrono::milliseconds dripInterval{0};
  unsigned status = 500;       // of HttpStatus
  std::string reason;          // of HttpStatus; empty: the status's standard phrase
  uint32_t records = 2000000;  // of EmptyRecords

  explicit Misbehaviour(Kind kind, int32_t errorNumber = 0, std::string message = "")
      : kind(kind), errorNumber(errorNumber), message(std::move(message)) {}

  // The factories of the kinds without arguments, e.g. htmlPage().
#define MISBEHAVIOUR(kind, factory, reply, answer) \
  static Misbehaviour factory() {                  \
    return Misbehaviour(Kind::kind);               \
  }
#define MISBEHAVIOUR_WITH_ARGUMENTS(kind, reply, answer)
#include "testserver/misbehaviour_kinds.def"

  // The factories of the kinds with arguments.
  static Misbehaviour error(int32_t number, std::string message = "") {
    return Misbehaviour(Kind::ErrorNumber, number, std::move(message));
  }
  static Misbehaviour http500() {
    return httpStatus(500, "Internal Server Error");
  }
  static Misbehaviour httpStatus(unsigned status, std::string reason) {
    Misbehaviour misbehaviour(Kind::HttpStatus);
    misbehaviour.status = status;
    misbehaviour.reason = std::move(reason);
    return misbehaviour;
  }
  static Misbehaviour dripHeaders(std::chrono::milliseconds interval, std::size_t bytes = 1) {
    return drip(Kind::DripHeaders, interval, bytes);
  }
  static Misbehaviour dripBody(std::chrono::milliseconds interval, std::size_t bytes = 1) {
    return drip(Kind::DripBody, interval, bytes);
  }
  static Misbehaviour chunked(std::size_t chunkBytes) {
    return drip(Kind::Chunked, std::chrono::milliseconds(0), chunkBytes);
  }
  static Misbehaviour replyBeforeRequest(std::string nextMethod) {
    return Misbehaviour(Kind::ReplyBeforeRequest, 0, std::move(nextMethod));
  }
  static Misbehaviour emptyRecords(uint32_t records = 2000000) {
    Misbehaviour misbehaviour(Kind::EmptyRecords);
    misbehaviour.records = records;
    return misbehaviour;
  }
  static Misbehaviour applicationException(int32_t type, std::string message) {
    return Misbehaviour(Kind::ApplicationException, type, std::move(message));
  }

  // True when the call gets no Thrift reply of the handler's making.
  bool replacesReply() const {
    static constexpr Reply kReplies[] = {
#define MISBEHAVIOUR(kind, factory, reply, answer) Reply::reply,
#define MISBEHAVIOUR_WITH_ARGUMENTS(kind, reply, answer) Reply::reply,
#include "testserver/misbehaviour_kinds.def"
    };
    return kReplies[static_cast<std::size_t>(kind)] == Reply::Replaced;
  }

 private:
  static Misbehaviour drip(Kind kind, std::chrono::milliseconds interval, std::size_t bytes) {
    Misbehaviour misbehaviour(kind);
    misbehaviour.dripInterval = interval;
    misbehaviour.dripBytes = bytes;
    return misbehaviour;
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
