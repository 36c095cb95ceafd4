// The TLS socket pair of the token tool's admin connection: a factory that
// hands out KVXVantorixSSLSocket objects on its SSL context, as client-side
// sockets.
//
// Unless verifyPeer is called, the factory's sockets do not authenticate the
// server: the handshake accepts any certificate and authorize does nothing;
// an access manager set on the factory through access() is never handed on.
// After verifyPeer the handshake requires a certificate that chains to the
// trusted certificates, and every socket created afterwards checks the host
// name it dialled through the Thrift library's own authorize with a
// DefaultClientAccessManager.
#pragma once

#include <memory>
#include <string>

#include <thrift/transport/TSSLSocket.h>

namespace apache {
namespace thrift {
namespace transport {

class KVXVantorixSSLSocket : public TSSLSocket {
 public:
  explicit KVXVantorixSSLSocket(std::shared_ptr<SSLContext> ctx);
  KVXVantorixSSLSocket(std::shared_ptr<SSLContext> ctx, THRIFT_SOCKET socket);
  KVXVantorixSSLSocket(std::shared_ptr<SSLContext> ctx, const std::string& host, int port);
  ~KVXVantorixSSLSocket() override;

  // Why the server was refused by certificate verification; "" when it was
  // not refused for that (or verification is off).
  std::string peerVerificationFailure() const;

 protected:
  // With an access manager (verification on): the library's authorize, which
  // checks the host name. Without one: nothing.
  void authorize() override;

 private:
  std::string hostCheckFailure_;
};

class KVXVantorixSSLSocketFactory : public TSSLSocketFactory {
 public:
  explicit KVXVantorixSSLSocketFactory(SSLProtocol protocol);
  ~KVXVantorixSSLSocketFactory() override;

  using TSSLSocketFactory::createSocket;
  std::shared_ptr<TSSLSocket> createSocket() override;
  std::shared_ptr<TSSLSocket> createSocket(THRIFT_SOCKET socket) override;
  std::shared_ptr<TSSLSocket> createSocket(const std::string& host, int port) override;

  // Requires the server's certificate to chain to the certificates of caFile
  // (the system trust store when empty) and its name to match the host.
  // Throws TrustAnchorError when the certificates cannot be loaded.
  void verifyPeer(const std::string& caFile);

 private:
  std::shared_ptr<TSSLSocket> prepare(std::shared_ptr<KVXVantorixSSLSocket> socket);

  bool verifyPeer_ = false;
};

}  // namespace transport
}  // namespace thrift
}  // namespace apache
