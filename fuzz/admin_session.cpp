#include "fuzz/admin_session.h"

#include <iostream>
#include <sstream>

#include "gettoken/admin_service_connection.h"

namespace {

// Keeps what is written to std::cerr while it lives.
class CapturedStandardError {
 public:
  CapturedStandardError() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStandardError() { std::cerr.rdbuf(saved_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

}  // namespace

std::string runAdminSession(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                            AdminCalls calls) {
  AdminServiceConnection connection;
  if (!connection.connectOver(std::move(bytes), "server.example", 8443)) {
    return "no connection";
  }
  std::string out;
  if (calls != AdminCalls::Logon) {
    if (!connection.isCliSupported()) {
      return "cli not supported";
    }
    out = "cli supported; ";
  }
  if (calls != AdminCalls::GetVersion) {
    CapturedStandardError standardError;
    std::string session = "unset";
    const bool ok = connection.logon("admin", "example", "secret", session);
    out += (ok ? "logged on '" : "not logged on '") + session + "' " + standardError.text();
  }
  return out;
}
