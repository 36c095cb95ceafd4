// The client and server stack of the programs, in memory: a sync client on
// the reply check above the multiplexing protocol, and a server that
// multiplexes by service name.
// Service names the service's generated classes, as in test_client.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TMultiplexedProtocol.h>

#include "idl/service_test/binary_messages.h"
#include "idl/service_test/processor_serving.h"
#include "idl/service_test/test_connection.h"
#include "test_support/reply_checking_protocol.h"

namespace service_test {

// The stack of the programs: a sync client on the reply check above the
// multiplexing protocol, which names the service; the server multiplexes by
// service name to the service's processor. The name of every call as it
// arrives is kept.
template <class Service>
class MultiplexedStack {
  // Made before the client, which is built on it.
  std::shared_ptr<TestConnection> connection_ = std::make_shared<TestConnection>();

 public:
  std::vector<std::string> callNames;
  typename Service::Client client;

  MultiplexedStack(const std::string& serviceName,
                   std::shared_ptr<typename Service::Processor> processor)
      : client(std::make_shared<ReplyCheckingProtocol>(
            std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
                binaryOver(connection_), serviceName))) {
    auto server = std::make_shared<apache::thrift::TMultiplexedProcessor>();
    server->registerProcessor(serviceName, processor);
    connection_->onFlush = [this, server](TestConnection& connection) {
      const std::string call = connection.takeWritten();
      callNames.push_back(splitMessage(call).header.name);
      connection.supply(serve(*server, call));
    };
  }
  MultiplexedStack(const MultiplexedStack&) = delete;
  MultiplexedStack& operator=(const MultiplexedStack&) = delete;
};

}  // namespace service_test
