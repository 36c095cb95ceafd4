// Running a generated processor in memory: over one message, over a run of
// messages, or over every call a client flushes on a TestConnection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <thrift/TProcessor.h>
#include <thrift/transport/TBufferTransports.h>

#include "idl/service_test/binary_messages.h"
#include "idl/service_test/test_connection.h"

namespace service_test {

// Runs one message through a processor; returns what it wrote.
inline std::string serve(apache::thrift::TProcessor& processor, const std::string& request,
                         bool* handled = nullptr) {
  auto in = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  auto out = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  in->write(reinterpret_cast<const uint8_t*>(request.data()),
            static_cast<uint32_t>(request.size()));
  const bool result = processor.process(binaryOver(in), binaryOver(out), nullptr);
  if (handled)
    *handled = result;
  return out->getBufferAsString();
}

// Runs a processor over every message in the bytes, one after the other;
// returns what it wrote for each.
inline std::vector<std::string> serveAll(apache::thrift::TProcessor& processor,
                                         const std::string& requests) {
  auto in = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  in->write(reinterpret_cast<const uint8_t*>(requests.data()),
            static_cast<uint32_t>(requests.size()));
  auto inProtocol = binaryOver(in);
  std::vector<std::string> replies;
  while (in->available_read() > 0) {
    auto out = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    processor.process(inProtocol, binaryOver(out), nullptr);
    replies.push_back(out->getBufferAsString());
  }
  return replies;
}

// Wires a connection to a processor: every flush of the client serves the
// call written and supplies the reply.
inline void connectToProcessor(TestConnection& connection,
                               std::shared_ptr<apache::thrift::TProcessor> processor) {
  connection.onFlush = [processor](TestConnection& c) {
    c.supply(serve(*processor, c.takeWritten()));
  };
}

}  // namespace service_test
