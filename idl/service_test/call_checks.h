// Checks of a client's calls against hand-built replies that read alike for
// every service: each method's bare call and missing result, the declared
// exception, and the prompt refusal of a reply that does not answer the call.
// Service names the service's generated classes, as in test_client.h.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include "common_types.h"
#include "idl/service_test/binary_messages.h"
#include "idl/service_test/scripted_server.h"
#include "idl/service_test/test_client.h"

namespace service_test {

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

}  // namespace service_test
