/*
 * Drives the dispatcher with bytes that the generated CLI client writes into a memory buffer, then
 * inspects the answer variant and the call log. The cases cover the status chosen by path, verb
 * and body, an exception reply for a service name the path does not serve, per-occurrence
 * misbehaviour rules, and the cut points of chunk-per-record delivery.
 */
#include "testserver/request_dispatcher.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixCLIService.h"
#include "test_support/thrift_message.h"

namespace testserver {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

// The bytes of a getVersion call under the multiplexed name `service`.
std::string getVersionCall(const std::string& service) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  // The multiplexed protocol prefixes the method name with `service` and a colon, so the same call
  // can be addressed as "cli:getVersion" or as "vx:getVersion".
  auto protocol = std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
      std::make_shared<TBinaryProtocol>(buffer), service);
  kelvora::thrift::cli::VantorixCLIServiceClient(protocol).send_getVersion();
  return buffer->getBufferAsString();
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
  // The GET carries no body and is turned away before any Thrift parsing, while "not thrift"
  // passes the path and verb checks but fails at the message header.
  for (const Case& c : cases) {
    const HttpAnswer answer = dispatcher.dispatch(HttpRequest{1, c.verb, c.target, "h", c.body});
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(answer)) << c.verb << " " << c.target;
    EXPECT_EQ(std::get<HttpResponse>(answer).status, c.status) << c.verb << " " << c.target;
    EXPECT_FALSE(std::get<HttpResponse>(answer).closeAfter);
  }
  // Six cases give six records, because rejected requests are logged too.
  EXPECT_EQ(state.calls.calls().size(), 6u) << "every request is recorded";
}

TEST(RequestDispatcher, ServiceOnTheWrongPathGetsAnExceptionReply) {
  ServerState state;
  RequestDispatcher dispatcher(state);
  const HttpResponse answer = std::get<HttpResponse>(
      dispatcher.dispatch(HttpRequest{1, "POST", "/thrift/binary", "h", getVersionCall("cli")}));
  EXPECT_EQ(answer.status, 200u);
  // The HTTP exchange succeeds but the Thrift reply is an exception, because the admin path
  // registers only "vx" and the "cli" prefix finds no processor.
  EXPECT_EQ(messageTypeOf(answer.body), apache::thrift::protocol::T_EXCEPTION);
  EXPECT_EQ(state.calls.calls().at(0).messageName, "cli:getVersion");
}

TEST(RequestDispatcher, MisbehaviourChoosesTheAnswer) {
  ServerState state;
  RequestDispatcher dispatcher(state);
  // These rules cover occurrences 1 to 4 of one name; the fifth call matches none of them and is
  // answered normally.
  state.misbehaviour.add("cli:getVersion", Misbehaviour::dropConnection(), 1);
  state.misbehaviour.add("cli:getVersion", Misbehaviour::silent(), 2);
  state.misbehaviour.add("cli:getVersion", Misbehaviour::http500(), 3);
  state.misbehaviour.add("cli:getVersion", Misbehaviour::closeAfterReply(), 4);
  HttpRequest request{1, "POST", "/thrift/cli/v1/binary", "h", getVersionCall("cli")};
  EXPECT_TRUE(std::holds_alternative<DropConnection>(dispatcher.dispatch(request)));
  EXPECT_TRUE(std::holds_alternative<StaySilent>(dispatcher.dispatch(request)));
  EXPECT_EQ(std::get<HttpResponse>(dispatcher.dispatch(request)).status, 500u);
  const HttpResponse fourth = std::get<HttpResponse>(dispatcher.dispatch(request));
  EXPECT_TRUE(fourth.closeAfter);
  // closeAfterReply still carries the real reply; only the way the connection ends changes.
  EXPECT_EQ(messageTypeOf(fourth.body), apache::thrift::protocol::T_REPLY);
  const HttpResponse fifth = std::get<HttpResponse>(dispatcher.dispatch(request));
  EXPECT_FALSE(fifth.closeAfter);
  EXPECT_EQ(fifth.status, 200u);
  EXPECT_EQ(messageTypeOf(fifth.body), apache::thrift::protocol::T_REPLY);
  // A rule added late still applies because the counts persist: five calls have been counted, so
  // the next one is the sixth.
  state.misbehaviour.add("cli:getVersion", Misbehaviour::httpStatus(504, "Gateway Time-out"), 6);
  const HttpResponse sixth = std::get<HttpResponse>(dispatcher.dispatch(request));
  EXPECT_EQ(sixth.status, 504u);
  EXPECT_EQ(sixth.reason, "Gateway Time-out");
}

// One chunk per record: the chunks cut the reply before each user and after
// the last, so that each record comes in a chunk of its own.
TEST(RequestDispatcher, ChunksAListReplyOnePerRecord) {
  ServerState state;
  state.database.seedDemo();
  state.accounts.addSession("s");
  RequestDispatcher dispatcher(state);
  auto buffer = std::make_shared<TMemoryBuffer>();
  auto protocol = std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
      std::make_shared<TBinaryProtocol>(buffer), "cli");
  kelvora::thrift::cli::VantorixCLIServiceClient(protocol).send_getUsers("s");
  state.misbehaviour.add("cli:getUsers", Misbehaviour::chunkPerRecord());
  const HttpResponse answer = std::get<HttpResponse>(dispatcher.dispatch(
      HttpRequest{1, "POST", "/thrift/cli/v1/binary", "h", buffer->getBufferAsString()}));
  const auto* chunks = std::get_if<HttpResponse::Chunks>(&answer.delivery);
  ASSERT_NE(chunks, nullptr);
  const std::vector<std::size_t>& chunkSizes = chunks->firstSizes;
  // There is one leading chunk, one chunk per user and one trailing chunk, so three users give
  // five sizes.
  ASSERT_EQ(chunkSizes.size(), 2 + state.database.getUsers().size());
  // The records start after the leading chunk.
  std::size_t at = chunkSizes.front();
  for (std::size_t record = 1; record + 1 < chunkSizes.size(); ++record) {
    const std::string chunk = answer.body.substr(at, chunkSizes[record]);
    auto recordBytes = std::make_shared<TMemoryBuffer>();
    recordBytes->write(reinterpret_cast<const uint8_t*>(chunk.data()),
                       static_cast<uint32_t>(chunk.size()));
    kelvora::thrift::common::VXUser user;
    // read returns the bytes it consumed, so equality shows that the chunk is exactly one whole
    // VXUser, neither cut short nor holding part of the next.
    EXPECT_EQ(user.read(std::make_shared<TBinaryProtocol>(recordBytes).get()), chunk.size());
    EXPECT_EQ(user.name, state.database.getUsers()[record - 1].name);
    at += chunk.size();
  }
  // Together the chunks span the whole body with nothing left over.
  EXPECT_EQ(at + chunkSizes.back(), answer.body.size());
}

}  // namespace
}  // namespace testserver
