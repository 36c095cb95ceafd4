/*
 * Keeps administrators and accepted sessions behind one mutex, so server threads and the test can
 * use them at once. createSession hands out queued strings first, in the order queueSession added
 * them, and otherwise makes a random one. Either way the result joins the accepted set.
 */
#include "testserver/accounts.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "common/text/hex.h"

namespace testserver {

void Accounts::addAdministrator(const std::string& domain, const std::string& user,
                                const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  administrators_.emplace(domain, user, password);
}

bool Accounts::isAdministrator(const std::string& domain, const std::string& user,
                               const std::string& password) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A logon matches only when domain, user and password all equal one stored triple. Adding the
  // same triple twice leaves one entry in the set.
  return administrators_.count(std::make_tuple(domain, user, password)) > 0;
}

std::string Accounts::createSession() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!queued_.empty()) {
      std::string session = queued_.front();
      queued_.pop_front();
      sessions_.insert(session);
      return session;
    }
  }
  // On the random path the lock is already released. addSession takes it again to accept the
  // result, and 16 bytes become 32 hexadecimal digits.
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes for a session");
  std::string session = bytesToHex(bytes, sizeof bytes);
  addSession(session);
  return session;
}

void Accounts::queueSession(const std::string& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.push_back(session);
}

void Accounts::addSession(const std::string& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.insert(session);
}

void Accounts::removeSession(const std::string& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(session);
}

bool Accounts::hasSession(const std::string& session) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.count(session) > 0;
}

}  // namespace testserver
