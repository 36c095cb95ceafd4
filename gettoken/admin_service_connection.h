// The token tool's connection to the admin service VantorixService: TLS
// socket, HTTP POST to "/thrift/binary", binary protocol multiplexed as "vx".
// It confirms that the server supports command-line administration and
// logs an administrator on to obtain the session string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VantorixService.h"
#include "common/thrift_http/service_connection.h"
#include "gettoken/admin_ssl_socket.h"

// connect and connectOver come from ServiceClientConnection; the Host header
// is the bare server name, on every port.
class AdminServiceConnection
    : public ServiceClientConnection<apache::thrift::transport::KVXVantorixSSLSocketFactory,
                                     kelvora::thrift::VantorixServiceClient> {
 public:
  AdminServiceConnection();

  // True only for admin interface version 1 with isCLISupported set and true.
  bool isCliSupported();

  // Logs the user on with administrator access, setting session. False
  // when it failed, with the reason in lastFailure(): Unauthorized when
  // the server refused the user and password.
  bool logon(const std::string& user, const std::string& domain, const std::string& password,
             std::string& session);
};
