// What the test server saw of each request: the HTTP side (connection, Host
// header, path) and the Thrift call inside (service, method, arguments), so
// tests can assert what a client sent.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testserver {

struct RecordedCall {
  int connection = 0;       // 1 for the first accepted connection, and so on
  std::string host;         // the Host header as received ("" when absent)
  std::string path;         // the request target, e.g. "/thrift/cli/v1/binary"
  std::string messageName;  // the Thrift message name, e.g. "cli:delUser"
  std::string service;      // "cli" or "vx" (the part before ":")
  std::string method;       // e.g. "delUser" (the part after ":")
  // Arguments in declaration order, as printable text: strings unchanged,
  // bools "true"/"false", numbers in decimal, lists of strings as
  // ["a", "b"], structs as their Thrift debug text. Recorded also when the
  // server was told to misbehave on the call.
  std::vector<std::pair<std::string, std::string>> arguments;

  // The value of the named argument, or "" when the call has none.
  std::string argument(const std::string& name) const;
  // One line, e.g. `delUser(authToken=abc, user=demo1)`.
  std::string text() const;
};

// Thread-safe list of the calls in arrival order.
class CallLog {
 public:
  void add(RecordedCall call);
  std::vector<RecordedCall> calls() const;
  // The calls of one method ("cli:getUsers"), in arrival order.
  std::vector<RecordedCall> callsTo(const std::string& messageName) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
};

// Formats a list of strings as ["a", "b"] (so [""] differs from []).
std::string quotedList(const std::vector<std::string>& items);

}  // namespace testserver
