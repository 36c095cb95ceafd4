// VerifyingSSLSocket's look at an idle connection, against the test server
// over real TLS: an open idle connection holds nothing, one on which bytes
// wait (decrypted or not) or that the server closed with a close_notify is
// unfit for a request. The look never waits.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/tls/verifying_ssl_socket_factory.h"
#include "test_support/test_server_fixture.h"

namespace {

// A request the test server answers with a short 404 on a kept connection.
const std::string kRequest = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class VerifyingSSLSocketIdleTest : public test_support::TestServerFixture {
 protected:
  std::shared_ptr<VerifyingSSLSocket> connect() {
    factory_ = std::make_shared<VerifyingSSLSocketFactory<VerifyingSSLSocket>>(
        apache::thrift::transport::SSLTLS);
    factory_->setPeerVerification(trustingItsCa());
    auto socket =
        std::dynamic_pointer_cast<VerifyingSSLSocket>(factory_->createSocket("127.0.0.1", port()));
    socket->open();
    return socket;
  }

  static void send(VerifyingSSLSocket& socket, const std::string& bytes) {
    socket.write(reinterpret_cast<const uint8_t*>(bytes.data()),
                 static_cast<uint32_t>(bytes.size()));
    socket.flush();
  }

  // Reads one whole reply (a 404 with its Content-Length) and not a byte
  // more.
  static std::string readReply(VerifyingSSLSocket& socket) {
    std::string reply;
    uint8_t byte = 0;
    while (reply.find("\r\n\r\n") == std::string::npos && socket.read(&byte, 1) == 1) {
      reply += static_cast<char>(byte);
    }
    const auto at = reply.find("Content-Length: ");
    EXPECT_NE(std::string::npos, at) << reply;
    std::size_t body = at == std::string::npos ? 0 : std::stoul(reply.substr(at + 16));
    for (; body > 0 && socket.read(&byte, 1) == 1; --body) {
      reply += static_cast<char>(byte);
    }
    return reply;
  }

  // Asks until the answer is true, within a bound that only guards
  // against a hang: for bytes that are on their way.
  static bool becomesUnfit(VerifyingSSLSocket& socket) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!socket.closedOrHoldingBytes()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::shared_ptr<VerifyingSSLSocketFactoryBase> factory_;
};

TEST_F(VerifyingSSLSocketIdleTest, AnIdleOpenConnectionHoldsNothing) {
  auto socket = connect();
  EXPECT_TRUE(socket->closedOrHoldingBytes()) << "before the handshake there is no connection";
  send(*socket, kRequest);
  EXPECT_EQ(0u, readReply(*socket).rfind("HTTP/1.1 404", 0));
  EXPECT_FALSE(socket->closedOrHoldingBytes());
  send(*socket, kRequest);
  EXPECT_EQ(0u, readReply(*socket).rfind("HTTP/1.1 404", 0)) << "the connection carries on";
  EXPECT_FALSE(socket->closedOrHoldingBytes());
}

// Two requests at once: the second reply arrives while the first is read.
TEST_F(VerifyingSSLSocketIdleTest, BytesThatNoReadTookAreSeen) {
  auto socket = connect();
  send(*socket, kRequest + kRequest);
  readReply(*socket);
  EXPECT_TRUE(becomesUnfit(*socket));
  EXPECT_TRUE(socket->closedOrHoldingBytes()) << "the look took nothing away";
  EXPECT_EQ(0u, readReply(*socket).rfind("HTTP/1.1 404", 0));
}

TEST_F(VerifyingSSLSocketIdleTest, AConnectionTheServerClosedWhileIdleIsSeen) {
  server().closeIdleConnectionsAfter(std::chrono::milliseconds(50));
  auto socket = connect();
  send(*socket, kRequest);
  readReply(*socket);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server().idleConnectionsClosed() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(1, server().idleConnectionsClosed());
  EXPECT_TRUE(socket->closedOrHoldingBytes());
}

}  // namespace
