// What the tests of the two generated services run their cases on: clients
// of either kind on in-memory connections, built on the reply check as the
// programs build theirs; a processor around a strict mock handler, alone,
// wired to a client or behind the multiplexed stack of the programs; a
// handler factory that counts; and the checks that read alike for every
// service.
//
// The pieces take the service's generated classes as one parameter:
//
//   struct Cli {
//     using If = VantorixCLIServiceIf;
//     using Client = VantorixCLIServiceClient;
//     using ConcurrentClient = VantorixCLIServiceConcurrentClient;
//     using Processor = VantorixCLIServiceProcessor;
//   };
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/Thrift.h>
#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include "common/reply_checking_protocol.h"
#include "common_types.h"
#include "idl/service_test_support.h"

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

// A method of the service, called with some arguments.
template <class Service>
struct Method {
  std::string name;
  bool hasResult;  // false for a void method
  bool declaresUnauthorized;
  std::function<void(typename Service::If&)> call;
  // The argument struct that the call writes, where it is checked byte for byte.
  std::optional<std::string> argumentStruct = std::nullopt;
};

// Runs the call and returns the TApplicationException it throws.
inline apache::thrift::TApplicationException applicationErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const apache::thrift::TApplicationException& x) {
    return x;
  }
  ADD_FAILURE() << "no TApplicationException";
  return apache::thrift::TApplicationException();
}

// Calls the method on a client whose server answers with an empty result
// struct. The call goes out once, as a T_CALL under the bare method name
// (sequence id 0 from the sync client); the empty reply is a void method's
// success and ends any other with MISSING_RESULT.
template <class Service>
void expectOneBareCallAndAMissingResult(const Method<Service>& m, const TestClient<Service>& c) {
  using apache::thrift::TApplicationException;
  ScriptedServer server;
  server.answerWith(*c.connection, apache::thrift::protocol::T_REPLY, kEmptyStruct);
  if (m.hasResult) {
    TApplicationException x = applicationErrorOf([&] { m.call(*c.client); });
    EXPECT_EQ(TApplicationException::MISSING_RESULT, x.getType());
    EXPECT_STREQ((m.name + " failed: unknown result").c_str(), x.what());
  } else {
    EXPECT_NO_THROW(m.call(*c.client)) << "an empty result is a void method's success";
  }
  ASSERT_EQ(1u, server.calls.size());
  EXPECT_EQ(m.name, server.calls[0].name);
  EXPECT_EQ(apache::thrift::protocol::T_CALL, server.calls[0].type);
  if (c.kind == "sync") {
    EXPECT_EQ(0, server.calls[0].seqid);
  }
  if (m.argumentStruct) {
    EXPECT_EQ(*m.argumentStruct, server.callBodies[0]);
  }
}

// The check above for every method, each on a fresh client of either kind:
// the concurrent client counts its connection as broken after a call that
// ended so.
template <class Service>
void expectEveryCallUnderItsBareNameAndAMissingResult(const std::vector<Method<Service>>& methods) {
  for (const Method<Service>& m : methods) {
    for (const TestClient<Service>& c : TestClient<Service>::both()) {
      SCOPED_TRACE(m.name + ", " + c.kind);
      expectOneBareCallAndAMissingResult(m, c);
    }
  }
}

// Calls every method on clients of either kind whose server answers with
// the Unauthorized exception alone: a method that declares it throws it
// (twice: the client stays usable), any other ends with MISSING_RESULT.
template <class Service>
void expectUnauthorizedOnlyWhereDeclared(const std::vector<Method<Service>>& methods) {
  using apache::thrift::TApplicationException;
  for (const Method<Service>& m : methods) {
    for (const TestClient<Service>& c : TestClient<Service>::both()) {
      SCOPED_TRACE(m.name + ", " + c.kind);
      ScriptedServer server;
      server.answerWith(*c.connection, apache::thrift::protocol::T_REPLY, kUnauthorizedOnly);
      if (m.declaresUnauthorized) {
        EXPECT_THROW(m.call(*c.client), kelvora::thrift::common::Unauthorized);
        EXPECT_THROW(m.call(*c.client), kelvora::thrift::common::Unauthorized)
            << "the client stays usable";
      } else {
        TApplicationException x = applicationErrorOf([&] { m.call(*c.client); });
        EXPECT_EQ(TApplicationException::MISSING_RESULT, x.getType());
      }
    }
  }
}

// A reply that does not answer the call: its message type or name is off.
struct StrayReply {
  const char* what;
  apache::thrift::protocol::TMessageType type;
  const char* name;
};

// Runs a call that was answered with a stray reply: it must end with
// INVALID_DATA at once. A client that went on reading would wait for a reply
// that never comes; on a connection that waits seconds for more bytes that
// shows as a call taking too long.
inline void expectPromptInvalidData(const std::function<void()>& call) {
  using apache::thrift::protocol::TProtocolException;
  const auto start = std::chrono::steady_clock::now();
  try {
    call();
    ADD_FAILURE() << "the stray reply was accepted";
  } catch (const TProtocolException& x) {
    EXPECT_EQ(TProtocolException::INVALID_DATA, x.getType());
  } catch (const std::exception& x) {
    ADD_FAILURE() << "ended with " << x.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// The concurrent client's two calls, sent already, answered out of order:
// the reply to the second comes first. The first receiver reads that
// reply's header, hands it over to the second receiver and waits for its
// own reply, which comes last.
inline void receiveOutOfOrder(TestConnection& connection, const std::function<void()>& receiveFirst,
                              const std::string& secondReply,
                              const std::function<void()>& receiveSecond,
                              const std::string& firstReply) {
  connection.readWait = std::chrono::seconds(10);
  connection.supply(secondReply);
  std::thread first(receiveFirst);
  const size_t headerSize = secondReply.size() - splitMessage(secondReply).body.size();
  const bool handedOver = connection.waitForBytesRead(headerSize, std::chrono::seconds(10));
  EXPECT_TRUE(handedOver) << "the first receiver never read the header of the second reply";
  if (handedOver) {
    std::thread second(receiveSecond);
    second.join();
  }
  connection.supply(firstReply);
  first.join();
}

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

// Checks the answer to a call of an unknown method: a T_EXCEPTION under the
// name and sequence id received, carrying UNKNOWN_METHOD.
inline void expectUnknownMethodAnswer(const std::string& answer, const std::string& name,
                                      int32_t seqid) {
  using apache::thrift::TApplicationException;
  SplitMessage reply = splitMessage(answer);
  EXPECT_EQ(name, reply.header.name);
  EXPECT_EQ(apache::thrift::protocol::T_EXCEPTION, reply.header.type);
  EXPECT_EQ(seqid, reply.header.seqid);
  TApplicationException x = applicationException(reply.body);
  EXPECT_EQ(TApplicationException::UNKNOWN_METHOD, x.getType());
  EXPECT_EQ("Invalid method name: '" + name + "'", std::string(x.what()));
}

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
