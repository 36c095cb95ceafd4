#include "testserver/request_dispatcher.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixCLIService.h"

namespace testserver {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TMemoryBuffer;

// The bytes of a getVersion call under the multiplexed name `service`.
std::string getVersionCall(const std::string& service) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  auto protocol = std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
      std::make_shared<TBinaryProtocol>(buffer), service);
  kelvora::thrift::cli::VantorixCLIServiceClient(protocol).send_getVersion();
  return buffer->getBufferAsString();
}

TMessageType replyType(const std::string& body) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
  std::string name;
  TMessageType type;
  int32_t seqid;
  TBinaryProtocol(buffer).readMessageBegin(name, type, seqid);
  return type;
}

TEST(RequestDispatcher, AnswersByPathVerbAndBody) {
  ServerState state;
  RequestDispatcher dispatcher(state);
  struct Case {
    const char* verb;
    const char* target;
    std::string body;
    unsigned status;
  } cases[] = {
      {"POST", "/thrift/cli/v1/binary", getVersionCall("cli"), 200},
      {"POST", "/thrift/binary", getVersionCall("vx"), 200},
      {"POST", "/", getVersionCall("cli"), 404},
      {"POST", "/thrift/cli/v1/binary?x=1", getVersionCall("cli"), 404},
      {"GET", "/thrift/cli/v1/binary", "", 405},
      {"POST", "/thrift/cli/v1/binary", "not thrift", 400},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = dispatcher.dispatch(HttpRequest{1, c.verb, c.target, "h", c.body});
    EXPECT_EQ(answer.status, c.status) << c.verb << " " << c.target;
    EXPECT_EQ(answer.action, HttpAnswer::Action::Respond);
  }
  EXPECT_EQ(state.calls.calls().size(), 6u) << "every request is recorded";
}

TEST(RequestDispatcher, ServiceOnTheWrongPathGetsAnExceptionReply) {
  ServerState state;
  RequestDispatcher dispatcher(state);
  HttpAnswer answer =
      dispatcher.dispatch(HttpRequest{1, "POST", "/thrift/binary", "h", getVersionCall("cli")});
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(replyType(answer.body), apache::thrift::protocol::T_EXCEPTION);
  EXPECT_EQ(state.calls.calls().at(0).messageName, "cli:getVersion");
}

TEST(RequestDispatcher, MisbehaviourChoosesTheAnswer) {
  ServerState state;
  RequestDispatcher dispatcher(state);
  state.misbehaviour.add("cli:getVersion", Misbehaviour::dropConnection(), 1);
  state.misbehaviour.add("cli:getVersion", Misbehaviour::silent(), 2);
  state.misbehaviour.add("cli:getVersion", Misbehaviour::http500(), 3);
  state.misbehaviour.add("cli:getVersion", Misbehaviour::closeAfterReply(), 4);
  HttpRequest request{1, "POST", "/thrift/cli/v1/binary", "h", getVersionCall("cli")};
  EXPECT_EQ(dispatcher.dispatch(request).action, HttpAnswer::Action::DropConnection);
  EXPECT_EQ(dispatcher.dispatch(request).action, HttpAnswer::Action::StaySilent);
  EXPECT_EQ(dispatcher.dispatch(request).status, 500u);
  HttpAnswer fourth = dispatcher.dispatch(request);
  EXPECT_EQ(fourth.action, HttpAnswer::Action::RespondThenClose);
  EXPECT_EQ(replyType(fourth.body), apache::thrift::protocol::T_REPLY);
  HttpAnswer fifth = dispatcher.dispatch(request);
  EXPECT_EQ(fifth.action, HttpAnswer::Action::Respond);
  EXPECT_EQ(fifth.status, 200u);
  EXPECT_EQ(replyType(fifth.body), apache::thrift::protocol::T_REPLY);
}

}  // namespace
}  // namespace testserver
