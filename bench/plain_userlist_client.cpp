// plain_userlist_client: the yardstick of the benchmark. Lists all users as
// CSV the way a plain client of the same Thrift stack would: the generated
// VantorixCLIServiceClient on TBinaryProtocol over THttpClient over a
// TSSLSocket, multiplexed as "cli", with the library's defaults, and none of
// the programs' own layers (no capped or checking protocol, no user model).
//
// Usage: plain_userlist_client HOST PORT SESSION [CAFILE]
//   Without CAFILE the server's certificate is not verified.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/THttpClient.h>
#include <thrift/transport/TSSLSocket.h>

#include "VantorixCLIService.h"

using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMultiplexedProtocol;
using apache::thrift::transport::THttpClient;
using apache::thrift::transport::TSSLSocketFactory;

int main(int argc, char* argv[]) {
  if (argc != 4 && argc != 5) {
    std::cerr << "Usage: plain_userlist_client HOST PORT SESSION [CAFILE]\n";
    return 2;
  }
  const std::string host = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string session = argv[3];
  try {
    TSSLSocketFactory factory;
    if (argc == 5) {
      factory.loadTrustedCertificates(argv[4]);
      factory.authenticate(true);
    } else {
      factory.authenticate(false);
    }
    // Room for a reply of a million users and more.
    auto configuration = std::make_shared<TConfiguration>(1 << 30);
    auto transport = std::make_shared<THttpClient>(factory.createSocket(host, port),
                                                   host + ":" + std::to_string(port),
                                                   "/thrift/cli/v1/binary", configuration);
    kelvora::thrift::cli::VantorixCLIServiceClient client(std::make_shared<TMultiplexedProtocol>(
        std::make_shared<TBinaryProtocol>(transport), "cli"));
    transport->open();

    kelvora::thrift::cli::VersionInfo version;
    client.getVersion(version);
    if (version.version != 1 || !version.isLinuxUserManagmentSupported) {
      std::cerr << "the server does not support user management\n";
      return 1;
    }
    kelvora::thrift::cli::UsersResult result;
    client.getUsers(result, session);
    if (result.errorNumber != 0) {
      std::cerr << "error " << result.errorNumber << ": " << result.message << "\n";
      return 1;
    }
    for (const auto& user : result.users) {
      std::cout << user.name << ',' << static_cast<uint32_t>(user.uid) << ",\"" << user.description
                << "\"," << (user.disabled ? "true" : "false") << ',';
      const char* separator = "";
      for (const auto& group : user.groups) {
        std::cout << separator << group;
        separator = ";";
      }
      std::cout << '\n';
    }
    transport->close();
  } catch (const std::exception& error) {
    std::cerr << "plain_userlist_client: " << error.what() << "\n";
    return 1;
  }
  return std::cout.flush() ? 0 : 1;
}
