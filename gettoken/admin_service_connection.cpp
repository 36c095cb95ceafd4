#include "gettoken/admin_service_connection.h"

#include <iostream>

#include <thrift/transport/TTransportException.h>

using apache::thrift::TException;
using apache::thrift::transport::KVXVantorixSSLSocketFactory;
using apache::thrift::transport::TTransportException;

namespace {

// The admin service takes the bare server name as Host, on every port.
HttpsServiceAddress adminServiceAddress(const std::string& server, uint16_t port) {
  return {server, port, server, "/thrift/binary", "vx"};
}

}  // namespace

bool AdminServiceConnection::connect(const std::string& server, uint16_t port,
                                     const PeerVerification& verification,
                                     const TimeLimits& limits) {
  client = channel.open<KVXVantorixSSLSocketFactory, kelvora::thrift::VantorixServiceClient>(
      verification, adminServiceAddress(server, port), limits);
  return client != nullptr;
}

bool AdminServiceConnection::connectOver(
    std::shared_ptr<apache::thrift::transport::TTransport> bytes, const std::string& server,
    uint16_t port) {
  client = channel.openOver<kelvora::thrift::VantorixServiceClient>(
      std::move(bytes), adminServiceAddress(server, port));
  return client != nullptr;
}

std::string AdminServiceConnection::peerVerificationFailure() const {
  return channel.peerVerificationFailure();
}

bool AdminServiceConnection::isCliSupported() {
  if (!client) {
    return false;
  }
  kelvora::thrift::VersionInfo version;
  try {
    client->getVersion(version);
  } catch (const TTransportException& e) {
    unanswered = e.getType() == TTransportException::TIMED_OUT;
    return false;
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
