/*
 * Drives one admin connection over the given bytes and returns each result as text, stopping early
 * when no connection is made or the command line is reported unsupported.
 */
#include "fuzz/admin_session.h"

#include "common/process/failure_words.h"
#include "gettoken/admin_service_connection.h"

std::string runAdminSession(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                            AdminCalls calls) {
  AdminServiceConnection connection;
  if (!connection.connectOver(std::move(bytes), "server.example", 8443)) {
    return "no connection";
  }
  std::string out;
  // With GetVersionThenLogon, logon runs only after a supported answer, since an unsupported one
  // returns above.
  if (calls != AdminCalls::Logon) {
    if (!connection.isCliSupported()) {
      return "cli not supported";
    }
    out = "cli supported; ";
  }
  if (calls != AdminCalls::GetVersion) {
    std::string session = "unset";
    const bool ok = connection.logon("admin", "example", "secret", session);
    out += (ok ? "logged on '" : "not logged on '") + session + "' ";
    if (!ok) {
      // The line VTRXgetToken prints.
      out += failedLogonLine(connection.lastFailure(), "refused");
    }
  }
  return out;
}
