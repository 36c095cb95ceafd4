#include "common/tls/verifying_ssl_socket_factory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "test_support/loopback_port.h"

using apache::thrift::transport::AccessManager;
using apache::thrift::transport::DefaultClientAccessManager;
using apache::thrift::transport::SSLTLS;
using apache::thrift::transport::TSSLSocket;
using apache::thrift::transport::TTransportException;

namespace {

// A socket class that shows whether its factory handed on an access manager.
class ProbeSocket : public VerifyingSSLSocket {
 public:
  using VerifyingSSLSocket::VerifyingSSLSocket;
  const std::shared_ptr<AccessManager>& accessManager() const { return access_; }
};

using ProbeFactory = VerifyingSSLSocketFactory<ProbeSocket>;

std::shared_ptr<ProbeSocket> probe(const std::shared_ptr<TSSLSocket>& socket) {
  auto probed = std::dynamic_pointer_cast<ProbeSocket>(socket);
  EXPECT_NE(probed, nullptr) << "the factory made another socket class";
  return probed;
}

TEST(VerifyingSSLSocketFactory, EveryFormMakesAClientSocketOfItsClass) {
  ProbeFactory factory(SSLTLS);
  for (const auto& socket : {factory.createSocket(), factory.createSocket(THRIFT_INVALID_SOCKET),
                             factory.createSocket("127.0.0.1", 443)}) {
    EXPECT_FALSE(probe(socket)->server());
  }
  EXPECT_EQ("127.0.0.1", factory.createSocket("127.0.0.1", 443)->getHost());
  factory.server(true);
  EXPECT_TRUE(factory.createSocket()->server());
  EXPECT_TRUE(factory.createSocket("127.0.0.1", 443)->server());
}

// Every check runs in the handshake: no socket consults an access manager,
// not even one that someone set on the factory.
TEST(VerifyingSSLSocketFactory, SocketsCarryNoAccessManager) {
  for (const bool verify : {false, true}) {
    ProbeFactory factory(SSLTLS);
    factory.setPeerVerification(PeerVerification{verify, ""});
    factory.access(std::make_shared<DefaultClientAccessManager>());
    const auto socket = probe(factory.createSocket("srv", 443));
    EXPECT_EQ(nullptr, socket->accessManager());
    EXPECT_FALSE(socket->refusal());
  }
}

// A port that answers in plain text, as an HTTP server does, to every
// connection until the test ends.
class PlainTextServer {
 public:
  PlainTextServer() {
    port_.listen();
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(port_.fd(), nullptr, nullptr);
        if (client < 0)
          return;
        const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(client, reply, sizeof reply - 1);
        close(client);
      }
    });
  }
  ~PlainTextServer() {
    shutdown(port_.fd(), SHUT_RDWR);
    thread_.join();
  }
  uint16_t port() const { return port_.port(); }

 private:
  test_support::LoopbackPort port_;
  std::thread thread_;
};

// A server that does not speak TLS fails the handshake for its own reason,
// with or without verification, and it is not a certificate's fault; a new
// connection forgets it.
TEST(VerifyingSSLSocket, KeepsWhyTheHandshakeFailed) {
  // As in the programs: closing the TLS session on a connection that the
  // server has closed must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  const PlainTextServer server;
  for (const bool verify : {false, true}) {
    ProbeFactory factory(SSLTLS);
    factory.setPeerVerification(PeerVerification{verify, ""});
    const auto socket = probe(factory.createSocket("127.0.0.1", server.port()));
    socket->open();
    EXPECT_FALSE(socket->refusal()) << "no handshake yet";
    const uint8_t request[] = "POST";
    EXPECT_THROW(socket->write(request, 4), TTransportException);
    ASSERT_TRUE(socket->refusal());
    EXPECT_EQ("wrong version number", std::get<TlsRefusal::NotTls>(socket->refusal()->kind).reason);
    socket->close();
    socket->open();
    EXPECT_FALSE(socket->refusal());
  }
}

}  // namespace
