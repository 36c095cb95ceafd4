// A handler factory for the generated processor factories that counts the
// strict mock handlers it hands out and gets back.
#pragma once

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <thrift/TProcessor.h>

namespace service_test {

// A handler factory (the service's IfFactory) that hands out one strict mock
// handler, or none when told to, and keeps count of what it hands out and
// gets back.
template <class IfFactory, class MockHandler>
class CountingHandlerFactory : public IfFactory {
  using If = typename IfFactory::Handler;

 public:
  std::shared_ptr<MockHandler> handler = std::make_shared<testing::StrictMock<MockHandler>>();
  bool giveNull = false;
  int handedOut = 0;
  std::vector<If*> returned;

  If* getHandler(const apache::thrift::TConnectionInfo&) override {
    ++handedOut;
    return giveNull ? nullptr : handler.get();
  }
  void releaseHandler(If* h) override { returned.push_back(h); }
};

}  // namespace service_test
