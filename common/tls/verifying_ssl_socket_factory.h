// The TLS socket factory of both connections: it hands out sockets of one
// VerifyingSSLSocket class on its SSL context, as client-side sockets (the
// server flag copied from the factory).
//
// Unless verification is asked for, its sockets do not authenticate the
// server: the handshake accepts any certificate and authorize does nothing;
// an access manager set on the factory through access() is never handed on.
// With verification the handshake requires a certificate that chains to the
// trusted certificates, and every socket created afterwards also requires it
// to be issued for the host it dials.
#pragma once

#include <memory>
#include <string>

#include <thrift/transport/TSSLSocket.h>

#include "common/tls/peer_verification.h"
#include "common/tls/verifying_ssl_socket.h"

// What the factories of every socket class share.
class VerifyingSSLSocketFactoryBase : public apache::thrift::transport::TSSLSocketFactory {
 public:
  // Requires the server's certificate to chain to the trusted certificates
  // that verification holds (requirePeerCertificate) and its name to match
  // the host.
  void verifyPeer(const PeerVerification& verification);

  // verifyPeer as verification says, or authenticate(false) when it is off.
  void setPeerVerification(const PeerVerification& verification);

 protected:
  explicit VerifyingSSLSocketFactoryBase(apache::thrift::transport::SSLProtocol protocol);

  // Gives a new socket the factory's server flag and, when verifying, the
  // check of the host it dials.
  std::shared_ptr<apache::thrift::transport::TSSLSocket> prepare(
      std::shared_ptr<VerifyingSSLSocket> socket);

 private:
  bool verifyPeer_ = false;
};

// The factory of the socket class Socket (derived from VerifyingSSLSocket).
template <typename Socket>
class VerifyingSSLSocketFactory : public VerifyingSSLSocketFactoryBase {
 public:
  explicit VerifyingSSLSocketFactory(apache::thrift::transport::SSLProtocol protocol)
      : VerifyingSSLSocketFactoryBase(protocol) {}

  using TSSLSocketFactory::createSocket;
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket() override {
    return prepare(std::make_shared<Socket>(ctx_));
  }
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket(
      THRIFT_SOCKET socket) override {
    return prepare(std::make_shared<Socket>(ctx_, socket));
  }
  std::shared_ptr<apache::thrift::transport::TSSLSocket> createSocket(const std::string& host,
                                                                      int port) override {
    return prepare(std::make_shared<Socket>(ctx_, host, port));
  }
};
