// The TLS socket pair of the CLI service connection: VTRXCLISSLSocketFactory
// hands out VTRXCLISSLSocket objects on its SSL context, as client-side
// sockets. Both are the shared VerifyingSSLSocket design under the CLI
// connection's names (see common/tls/verifying_ssl_socket_factory.h for what is
// and is not checked, with and without verifyPeer).
#pragma once

#include "common/tls/verifying_ssl_socket.h"
#include "common/tls/verifying_ssl_socket_factory.h"

namespace apache {
namespace thrift {
namespace transport {

class VTRXCLISSLSocket : public VerifyingSSLSocket {
 public:
  using VerifyingSSLSocket::VerifyingSSLSocket;
};

class VTRXCLISSLSocketFactory : public VerifyingSSLSocketFactory<VTRXCLISSLSocket> {
 public:
  using VerifyingSSLSocketFactory::VerifyingSSLSocketFactory;
};

}  // namespace transport
}  // namespace thrift
}  // namespace apache
