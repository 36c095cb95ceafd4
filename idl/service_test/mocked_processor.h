// A generated processor around a strict mock handler, alone or wired to a
// client on an in-memory connection.
// Service names the service's generated classes, as in test_client.h.
#pragma once

#include <memory>
#include <utility>

#include <gmock/gmock.h>

#include "idl/service_test/hook_recorder.h"
#include "idl/service_test/processor_serving.h"
#include "idl/service_test/test_client.h"

namespace service_test {

// The service's processor around a strict mock handler.
template <class Service, class MockHandler>
struct MockedProcessor {
  std::shared_ptr<testing::StrictMock<MockHandler>> handler =
      std::make_shared<testing::StrictMock<MockHandler>>();
  typename Service::Processor processor{handler};

  // Makes a HookRecorder the processor's event handler.
  std::shared_ptr<HookRecorder> recordHooks() {
    auto hooks = std::make_shared<HookRecorder>();
    processor.setEventHandler(hooks);
    return hooks;
  }
};

// A client of either kind wired to the processor around a mock handler.
template <class Service, class MockHandler>
struct ClientAndProcessor {
  std::shared_ptr<testing::StrictMock<MockHandler>> handler =
      std::make_shared<testing::StrictMock<MockHandler>>();
  std::shared_ptr<typename Service::Processor> processor =
      std::make_shared<typename Service::Processor>(handler);
  TestClient<Service> client;

  explicit ClientAndProcessor(TestClient<Service> c) : client(std::move(c)) {
    connectToProcessor(*client.connection, processor);
  }
};

}  // namespace service_test
