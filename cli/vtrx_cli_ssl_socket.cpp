/*
 * A Thrift TLS socket and its factory that keep the reason peer verification failed. The factory
 * gives each socket the factory's server role. Once verifyPeer has set up the context with a CA
 * file, the factory also gives each socket a DialledHostAccessManager for the socket's own host;
 * sockets made before that get no manager. Without a manager, authorize does nothing and
 * peerVerificationFailure is empty. With one, a TSSLException from the library's check stores the
 * host-name failure and is rethrown, and peerVerificationFailure reports that failure before the
 * chain failure read from the connection.
 */
#include "cli/vtrx_cli_ssl_socket.h"

#include "common/dialled_host_access_manager.h"
#include "common/peer_verification.h"

namespace apache {
namespace thrift {
namespace transport {

VTRXCLISSLSocket::VTRXCLISSLSocket(std::shared_ptr<SSLContext> ctx) : TSSLSocket(ctx) {}

VTRXCLISSLSocket::VTRXCLISSLSocket(std::shared_ptr<SSLContext> ctx, THRIFT_SOCKET socket)
    : TSSLSocket(ctx, socket) {}

VTRXCLISSLSocket::VTRXCLISSLSocket(std::shared_ptr<SSLContext> ctx, const std::string& host,
                                   int port)
    : TSSLSocket(ctx, host, port) {}

VTRXCLISSLSocket::~VTRXCLISSLSocket() = default;

std::string VTRXCLISSLSocket::peerVerificationFailure() const {
  if (access_ == nullptr) {
    return "";
  }
  if (!hostCheckFailure_.empty()) {
    return hostCheckFailure_;
  }
  return chainVerificationFailure(ssl_);
}

void VTRXCLISSLSocket::authorize() {
  if (access_ == nullptr) {
    return;
  }
  try {
    TSSLSocket::authorize();
  } catch (const TSSLException&) {
    // Recorded before rethrowing so that the caller's handler can read the reason through
    // peerVerificationFailure.
    hostCheckFailure_ = hostCheckFailure(ssl_, getHost());
    throw;
  }
}

VTRXCLISSLSocketFactory::VTRXCLISSLSocketFactory(SSLProtocol protocol)
    : TSSLSocketFactory(protocol) {}

VTRXCLISSLSocketFactory::~VTRXCLISSLSocketFactory() = default;

std::shared_ptr<TSSLSocket> VTRXCLISSLSocketFactory::createSocket() {
  return prepare(std::make_shared<VTRXCLISSLSocket>(ctx_));
}

std::shared_ptr<TSSLSocket> VTRXCLISSLSocketFactory::createSocket(THRIFT_SOCKET socket) {
  return prepare(std::make_shared<VTRXCLISSLSocket>(ctx_, socket));
}

std::shared_ptr<TSSLSocket> VTRXCLISSLSocketFactory::createSocket(const std::string& host,
                                                                  int port) {
  return prepare(std::make_shared<VTRXCLISSLSocket>(ctx_, host, port));
}

// requirePeerCertificate sets up the context with caFile; verifyPeer_ then makes prepare give a
// manager to every socket created afterwards.
void VTRXCLISSLSocketFactory::verifyPeer(const std::string& caFile) {
  requirePeerCertificate(*this, ctx_->get(), caFile);
  verifyPeer_ = true;
}

std::shared_ptr<TSSLSocket> VTRXCLISSLSocketFactory::prepare(
    std::shared_ptr<VTRXCLISSLSocket> socket) {
  // Copies the factory's server or client role onto the socket.
  socket->server(server());
  if (verifyPeer_) {
    socket->access(std::make_shared<DialledHostAccessManager>(socket->getHost()));
  }
  return socket;
}

}  // namespace transport
}  // namespace thrift
}  // namespace apache
