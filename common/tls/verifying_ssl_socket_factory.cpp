/*
 * Configures the factory's shared SSL context when peer verification is asked for, and prepare
 * marks each socket created afterwards to check the host it dials.
 */
#include "common/tls/verifying_ssl_socket_factory.h"

using apache::thrift::transport::SSLProtocol;
using apache::thrift::transport::TSSLSocket;

VerifyingSSLSocketFactoryBase::VerifyingSSLSocketFactoryBase(SSLProtocol protocol)
    : TSSLSocketFactory(protocol) {}

void VerifyingSSLSocketFactoryBase::verifyPeer(const PeerVerification& verification) {
  requirePeerCertificate(*this, ctx_->get(), verification);
  // Read by prepare at each creation, so sockets created before this call are not told to check
  // their host.
  verifyPeer_ = true;
}

void VerifyingSSLSocketFactoryBase::setPeerVerification(const PeerVerification& verification) {
  if (verification.verify) {
    verifyPeer(verification);
  } else {
    authenticate(false);
  }
}

std::shared_ptr<TSSLSocket> VerifyingSSLSocketFactoryBase::prepare(
    std::shared_ptr<VerifyingSSLSocket> socket) {
  socket->server(server());
  if (verifyPeer_) {
    socket->verifyServer();
  }
  return socket;
}
