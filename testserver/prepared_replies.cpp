/*
 * Stores whole reply bytes for read-only queries, keyed by path and request body, all behind one
 * mutex. A caller asks find before building a reply and calls keep after it, so a later identical
 * query gets the stored bytes; any other method that reaches find empties the store.
 */
#include "testserver/prepared_replies.h"

#include <set>

namespace testserver {

namespace {

// The methods of both services that only read.
bool onlyReads(const std::string& method) {
  static const std::set<std::string> queries = {"getVersion", "ping",     "getUser",
                                                "getUsers",   "getGroup", "getGroups"};
  return queries.count(method) > 0;
}

std::string keyOf(const std::string& path, const std::string& body) {
  return path + '\n' + body;
}

}  // namespace

void PreparedReplies::enable(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = on;
  // Switching on and switching off both empty the store, so nothing kept in an earlier run is
  // served after a later switch-on.
  replies_.clear();
}

std::shared_ptr<const std::string> PreparedReplies::find(const std::string& path,
                                                         const std::string& body,
                                                         const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_)
    return nullptr;
  if (!onlyReads(method)) {
    replies_.clear();
    return nullptr;
  }
  auto kept = replies_.find(keyOf(path, body));
  return kept == replies_.end() ? nullptr : kept->second;
}

void PreparedReplies::keep(const std::string& path, const std::string& body,
                           const std::string& method, const std::string& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (enabled_ && onlyReads(method))
    replies_[keyOf(path, body)] = std::make_shared<const std::string>(reply);
}

}  // namespace testserver
