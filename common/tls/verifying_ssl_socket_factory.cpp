#include "common/tls/verifying_ssl_socket_factory.h"

using apache::thrift::transport::SSLProtocol;
using apache::thrift::transport::TSSLSocket;

VerifyingSSLSocketFactoryBase::VerifyingSSLSocketFactoryBase(SSLProtocol protocol)
    : TSSLSocketFactory(protocol) {}

void VerifyingSSLSocketFactoryBase::verifyPeer(const std::string& caFile) {
  requirePeerCertificate(*this, ctx_->get(), caFile);
  verifyPeer_ = true;
}

void VerifyingSSLSocketFactoryBase::setPeerVerification(const PeerVerification& verification) {
  if (verification.verify) {
    verifyPeer(verification.caFile);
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
