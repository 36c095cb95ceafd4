// A client of a generated service, sync or concurrent, on its own in-memory
// connection and built on the reply check as the programs build theirs.
//
// This and the other pieces that serve either service take the service's
// generated classes as one parameter:
//
//   struct Cli {
//     using If = VantorixCLIServiceIf;
//     using Client = VantorixCLIServiceClient;
//     using ConcurrentClient = VantorixCLIServiceConcurrentClient;
//     using Processor = VantorixCLIServiceProcessor;
//   };
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <thrift/async/TConcurrentClientSyncInfo.h>

#include "idl/service_test/binary_messages.h"
#include "idl/service_test/test_connection.h"
#include "test_support/reply_checking_protocol.h"

namespace service_test {

// A client of either kind on its own in-memory connection.
template <class Service>
struct TestClient {
  std::string kind;  // "sync" or "concurrent"
  std::shared_ptr<TestConnection> connection;
  std::shared_ptr<typename Service::If> client;

  static TestClient sync() {
    auto connection = std::make_shared<TestConnection>();
    auto protocol = std::make_shared<ReplyCheckingProtocol>(binaryOver(connection));
    return {"sync", connection, std::make_shared<typename Service::Client>(protocol)};
  }

  static TestClient concurrent() {
    auto connection = std::make_shared<TestConnection>();
    auto protocol = std::make_shared<ReplyCheckingProtocol>(
        binaryOver(connection), ReplyCheckingProtocol::Check::MessageTypeOnly);
    return {"concurrent", connection,
            std::make_shared<typename Service::ConcurrentClient>(
                protocol, std::make_shared<apache::thrift::async::TConcurrentClientSyncInfo>())};
  }

  static std::vector<TestClient> both() { return {sync(), concurrent()}; }
};

}  // namespace service_test
