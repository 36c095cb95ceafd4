#include "common/verifying_ssl_socket_factory.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include "common/dialled_host_access_manager.h"

using apache::thrift::transport::AccessManager;
using apache::thrift::transport::DefaultClientAccessManager;
using apache::thrift::transport::SSLTLS;
using apache::thrift::transport::TSSLSocket;

namespace {

// A socket class that shows which access manager its factory handed on.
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

// Without verification nothing checks the server, not even a manager that
// someone set on the factory.
TEST(VerifyingSSLSocketFactory, UnverifiedSocketsCarryNoAccessManager) {
  ProbeFactory factory(SSLTLS);
  factory.setPeerVerification(PeerVerification{false, ""});
  factory.access(std::make_shared<DefaultClientAccessManager>());
  EXPECT_EQ(nullptr, probe(factory.createSocket("srv", 443))->accessManager());
  EXPECT_EQ("", probe(factory.createSocket("srv", 443))->peerVerificationFailure());
}

// With verification each socket checks the host it dials, and an address in
// the certificate counts only for that address (not for any name that
// resolves to it, as with the library's own manager).
TEST(VerifyingSSLSocketFactory, VerifiedSocketsCheckTheDialledHost) {
  ProbeFactory factory(SSLTLS);
  factory.setPeerVerification(PeerVerification{true, ""});
  const auto socket = probe(factory.createSocket("localhost", 443));
  const auto manager =
      std::dynamic_pointer_cast<DialledHostAccessManager>(socket->accessManager());
  ASSERT_NE(manager, nullptr);
  sockaddr_storage reached{};
  const in_addr loopback{htonl(INADDR_LOOPBACK)};
  EXPECT_EQ(AccessManager::SKIP,
            manager->verify(reached, reinterpret_cast<const char*>(&loopback), 4));
  EXPECT_EQ(AccessManager::ALLOW, manager->verify("localhost", "localhost", 9));
}

}  // namespace
