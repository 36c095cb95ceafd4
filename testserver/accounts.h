// The test server's administrators (who may log on through the admin
// service) and its sessions (the session strings the CLI service accepts).
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

namespace testserver {

class Accounts {
 public:
  void addAdministrator(const std::string& domain, const std::string& user,
                        const std::string& password);
  bool isAdministrator(const std::string& domain, const std::string& user,
                       const std::string& password) const;

  // A new session string, accepted from now on: the next queued one, else
  // 32 random hexadecimal digits.
  std::string createSession();
  // Makes a later createSession (and so a logon) return exactly `session`.
  void queueSession(const std::string& session);
  // Accepts `session` from now on (any text, e.g. one a test chose).
  void addSession(const std::string& session);
  void removeSession(const std::string& session);
  bool hasSession(const std::string& session) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::tuple<std::string, std::string, std::string>> administrators_;
  std::set<std::string> sessions_;
  std::deque<std::string> queued_;
};

}  // namespace testserver
