#include "gettoken/admin_service_connection.h"

#include <iostream>

#include <thrift/protocol/TMultiplexedProtocol.h>

#include "common/capped_binary_protocol.h"
#include "common/reply_checking_protocol.h"
#include "common/socket_timeouts.h"

using apache::thrift::TException;
using apache::thrift::protocol::TMultiplexedProtocol;
using apache::thrift::transport::KVXVantorixSSLSocket;
using apache::thrift::transport::KVXVantorixSSLSocketFactory;
using apache::thrift::transport::SSLTLS;
using apache::thrift::transport::THttpClient;

AdminServiceConnection::~AdminServiceConnection() {
  sslSocketFactory.reset();
  client.reset();
  if (transport) {
    try {
      transport->close();
    } catch (...) {
    }
  }
  transport.reset();
}

bool AdminServiceConnection::connect(const std::string& server, uint16_t port,
                                     const PeerVerification& verification) {
  try {
    sslSocketFactory = std::make_shared<KVXVantorixSSLSocketFactory>(SSLTLS);
    if (verification.verify) {
      sslSocketFactory->verifyPeer(verification.caFile);
    } else {
      sslSocketFactory->authenticate(false);
    }
    sslSocket = std::static_pointer_cast<KVXVantorixSSLSocket>(
        sslSocketFactory->createSocket(server, port));
    applyClientTimeouts(*sslSocket);
    // The admin service takes the bare server name as Host, on every port.
    transport = std::make_shared<THttpClient>(sslSocket, server, "/thrift/binary");
    auto multiplexed =
        std::make_shared<TMultiplexedProtocol>(makeCappedBinaryProtocol(transport), "vx");
    client = std::make_shared<kelvora::thrift::VantorixServiceClient>(
        std::make_shared<ReplyCheckingProtocol>(multiplexed));
    transport->open();
    return true;
  } catch (const TrustAnchorError& e) {
    trustAnchorFailure = e.what();
    return false;
  } catch (...) {
    return false;
  }
}

std::string AdminServiceConnection::peerVerificationFailure() const {
  if (!trustAnchorFailure.empty()) {
    return trustAnchorFailure;
  }
  return sslSocket ? sslSocket->peerVerificationFailure() : "";
}

bool AdminServiceConnection::isCliSupported() {
  if (!client) {
    return false;
  }
  kelvora::thrift::VersionInfo version;
  try {
    client->getVersion(version);
  } catch (...) {
    return false;
  }
  return version.version == 1 && version.__isset.isCLISupported && version.isCLISupported;
}

bool AdminServiceConnection::logon(const std::string& user, const std::string& domain,
                                   const std::string& password, std::string& session) {
  if (!client) {
    return false;
  }
  kelvora::thrift::common::LoginAuthInfo authInfo;
  authInfo.__set_userName(user);
  authInfo.__set_domain(domain);
  authInfo.__set_password(password);
  try {
    client->logon(session, authInfo, true);
    return true;
  } catch (const kelvora::thrift::common::Unauthorized&) {
    std::cerr << "user has no admin rights or username or password is wrong" << std::endl;
  } catch (const TException& e) {
    std::cerr << "error: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "an unknown error happened" << std::endl;
  }
  return false;
}
