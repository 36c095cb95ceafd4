/*
 * Implements lookups in a recorded call and its one-line text, and the thread-safe log, whose
 * readers get copies taken under the mutex.
 */
#include "testserver/call_log.h"

namespace testserver {

std::string RecordedCall::argument(const std::string& name) const {
  for (const auto& argument : arguments) {
    // The first argument with that name wins. A missing name and an empty value both give "".
    if (argument.first == name)
      return argument.second;
  }
  return "";
}

std::string RecordedCall::text() const {
  std::string text = method + "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i)
      text += ", ";
    text += arguments[i].first + "=" + arguments[i].second;
  }
  return text + ")";
}

void CallLog::add(RecordedCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<RecordedCall> CallLog::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so a caller may iterate it while server threads keep adding calls.
  return calls_;
}

std::vector<RecordedCall> CallLog::callsTo(const std::string& messageName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RecordedCall> matching;
  for (const RecordedCall& call : calls_) {
    if (call.messageName == messageName)
      matching.push_back(call);
  }
  return matching;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::string quotedList(const std::vector<std::string>& items) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i)
      text += ", ";
    // Items are quoted without escaping, so [""] shows one empty string and differs from [].
    text += "\"" + items[i] + "\"";
  }
  return text + "]";
}

}  // namespace testserver
