#include "gettoken/admin_service_connection.h"

#include <iostream>

#include "common/process/failure_words.h"
#include "common/process/shown_text.h"

using apache::thrift::TException;

namespace {

// The admin service takes the bare server name as Host, on every port.
HttpsServiceAddress adminServiceAddress(const std::string& server, uint16_t port) {
  return {server, port, server, "/thrift/binary", "vx"};
}

}  // namespace

AdminServiceConnection::AdminServiceConnection() : ServiceClientConnection(adminServiceAddress) {}

bool AdminServiceConnection::isCliSupported() {
  if (!client) {
    return false;
  }
  kelvora::thrift::VersionInfo version;
  if (!answered([&] { client->getVersion(version); })) {
    return false;
  }
  return version.version == 1 && version.__isset.isCLISupported && version.isCLISupported;
}

bool AdminServiceConnection::logon(const std::string& user, const std::string& domain,
                                   const std::string& password, std::string& session) {
  if (!client) {
    return false;
  }
  kelvora::thrift::common::LoginAuthInfo authInfo;
  authInfo.__set_userName(user);
  authInfo.__set_domain(domain);
  authInfo.__set_password(password);
  startCall();
  try {
    client->logon(session, authInfo, true);
    return true;
  } catch (const kelvora::thrift::common::Unauthorized&) {
    std::cerr << "user has no admin rights or username or password is wrong" << std::endl;
  } catch (const TException&) {
    // In the words every program gives the cause in.
    noteCallFailure(std::current_exception());
    std::cerr << "error: " << shownOnStandardError(failureCause(lastFailure())) << std::endl;
  } catch (...) {
    std::cerr << "an unknown error happened" << std::endl;
  }
  return false;
}
