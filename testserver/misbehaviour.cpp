#include "testserver/misbehaviour.h"

namespace testserver {

void MisbehaviourPlan::add(const std::string& messageName, Misbehaviour misbehaviour,
                           int occurrence) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_[messageName].push_back(Rule{occurrence, std::move(misbehaviour)});
}

std::optional<Misbehaviour> MisbehaviourPlan::onCall(const std::string& messageName) {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = ++counts_[messageName];
  auto rules = rules_.find(messageName);
  if (rules == rules_.end())
    return std::nullopt;
  // The most recently added matching rule wins.
  for (auto rule = rules->second.rbegin(); rule != rules->second.rend(); ++rule) {
    if (rule->occurrence == 0 || rule->occurrence == count)
      return rule->misbehaviour;
  }
  return std::nullopt;
}

void MisbehaviourPlan::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
  counts_.clear();
}

}  // namespace testserver
