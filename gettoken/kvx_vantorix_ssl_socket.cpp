/*
 * Adds an on/off switch for verification to Thrift's TLS socket classes. Every socket the factory
 * creates passes through prepare, which copies the factory's server flag onto it and, only once
 * verifyPeer has run, gives it a DefaultClientAccessManager. A socket without a manager skips
 * authorize and reports no failure. With one, it runs the library check, stores the host-name
 * reason if that check throws, and rethrows. peerVerificationFailure returns that stored reason
 * first and otherwise asks chainVerificationFailure about the SSL handle.
 */
#include "gettoken/kvx_vantorix_ssl_socket.h"

#include "common/peer_verification.h"

namespace apache {
namespace thrift {
namespace transport {

KVXVantorixSSLSocket::KVXVantorixSSLSocket(std::shared_ptr<SSLContext> ctx) : TSSLSocket(ctx) {}

KVXVantorixSSLSocket::KVXVantorixSSLSocket(std::shared_ptr<SSLContext> ctx, THRIFT_SOCKET socket)
    : TSSLSocket(ctx, socket) {}

KVXVantorixSSLSocket::KVXVantorixSSLSocket(std::shared_ptr<SSLContext> ctx,
                                           const std::string& host, int port)
    : TSSLSocket(ctx, host, port) {}

KVXVantorixSSLSocket::~KVXVantorixSSLSocket() = default;

std::string KVXVantorixSSLSocket::peerVerificationFailure() const {
  if (access_ == nullptr) {
    return "";
  }
  if (!hostCheckFailure_.empty()) {
    return hostCheckFailure_;
  }
  return chainVerificationFailure(ssl_);
}

void KVXVantorixSSLSocket::authorize() {
  if (access_ == nullptr) {
    return;
  }
  try {
    TSSLSocket::authorize();
  } catch (const TSSLException&) {
    // The reason is taken from the same SSL handle and the dialled host before rethrowing, so the
    // caller still gets the library's TSSLException and can read the text afterwards.
    hostCheckFailure_ = hostCheckFailure(ssl_, getHost());
    throw;
  }
}

KVXVantorixSSLSocketFactory::KVXVantorixSSLSocketFactory(SSLProtocol protocol)
    : TSSLSocketFactory(protocol) {}

KVXVantorixSSLSocketFactory::~KVXVantorixSSLSocketFactory() = default;

std::shared_ptr<TSSLSocket> KVXVantorixSSLSocketFactory::createSocket() {
  return prepare(std::make_shared<KVXVantorixSSLSocket>(ctx_));
}

std::shared_ptr<TSSLSocket> KVXVantorixSSLSocketFactory::createSocket(THRIFT_SOCKET socket) {
  return prepare(std::make_shared<KVXVantorixSSLSocket>(ctx_, socket));
}

std::shared_ptr<TSSLSocket> KVXVantorixSSLSocketFactory::createSocket(const std::string& host,
                                                                      int port) {
  return prepare(std::make_shared<KVXVantorixSSLSocket>(ctx_, host, port));
}

void KVXVantorixSSLSocketFactory::verifyPeer(const std::string& caFile) {
  // If requirePeerCertificate throws, the next line never runs and verifyPeer_ keeps its earlier
  // value.
  requirePeerCertificate(*this, ctx_->get(), caFile);
  verifyPeer_ = true;
}

std::shared_ptr<TSSLSocket> KVXVantorixSSLSocketFactory::prepare(
    std::shared_ptr<KVXVantorixSSLSocket> socket) {
  socket->server(server());
  // Each socket gets its own manager instance, and having one is what turns on that socket's
  // authorize and its peerVerificationFailure.
  if (verifyPeer_) {
    socket->access(std::make_shared<DefaultClientAccessManager>());
  }
  return socket;
}

}  // namespace transport
}  // namespace thrift
}  // namespace apache
