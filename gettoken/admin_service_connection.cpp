/*
 * Wraps two admin service calls over the inherited connection: a version query and an
 * administrator logon. Both run through called(), and each method passes its false return on
 * unchanged; isCliSupported also inspects the VersionInfo that the call filled in.
 */
#include "gettoken/admin_service_connection.h"

namespace {

// The admin service takes the bare server name as Host, on every port.
HttpsServiceAddress adminServiceAddress(const std::string& server, uint16_t port) {
  return {server, port, server, "/thrift/binary", "vx"};
}

}  // namespace

AdminServiceConnection::AdminServiceConnection() : ServiceClientConnection(adminServiceAddress) {}

bool AdminServiceConnection::isCliSupported() {
  kelvora::thrift::VersionInfo version;
  if (!called([&](kelvora::thrift::VantorixServiceClient& admin) { admin.getVersion(version); })) {
    return false;
  }
  // Each failing condition reads as unsupported: a version other than 1, an unset isCLISupported
  // flag or a false one.
  return version.version == 1 && version.__isset.isCLISupported && version.isCLISupported;
}

bool AdminServiceConnection::logon(const std::string& user, const std::string& domain,
                                   const std::string& password, std::string& session) {
  kelvora::thrift::common::LoginAuthInfo authInfo;
  authInfo.__set_userName(user);
  authInfo.__set_domain(domain);
  authInfo.__set_password(password);
  return called(
      [&](kelvora::thrift::VantorixServiceClient& admin) { admin.logon(session, authInfo, true); });
}
