// Replies kept as bytes, so that a repeated query is answered without
// building or copying it again: a benchmark then measures the client, not
// the server.
// Off unless switched on. A reply is kept per path and request body (the
// whole Thrift call, session included), only for the queries that change
// nothing; any other call may change the database and forgets them all.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace testserver {

class PreparedReplies {
 public:
  void enable(bool on);

  // The kept reply to this request, shared and never changed; null if none.
  // A call of a method that may change the database forgets every kept
  // reply first.
  std::shared_ptr<const std::string> find(const std::string& path, const std::string& body,
                                          const std::string& method);
  // Keeps the reply of a query for the next request with the same bytes.
  void keep(const std::string& path, const std::string& body, const std::string& method,
            const std::string& reply);

 private:
  std::mutex mutex_;
  bool enabled_ = false;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> replies_;
};

}  // namespace testserver
