#include "testserver/prepared_replies.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixCLIService.h"
#include "testserver/request_dispatcher.h"

namespace testserver {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using kelvora::thrift::cli::VantorixCLIServiceClient;

// The bytes of one call of the CLI service, as a client sends them.
template <typename Send>
HttpRequest cliRequest(Send send) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  VantorixCLIServiceClient client(std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
      std::make_shared<TBinaryProtocol>(buffer), "cli"));
  send(client);
  return HttpRequest{1, "POST", kCliPath, "h", buffer->getBufferAsString()};
}

struct Fixture {
  ServerState state;
  RequestDispatcher dispatcher{state};
  HttpRequest getUsers = cliRequest([](auto& client) { client.send_getUsers("s"); });
  HttpRequest delUser = cliRequest([](auto& client) { client.send_delUser("s", "demo2"); });

  Fixture() {
    state.accounts.addSession("s");
    state.database.seedDemo();
  }
  // Changes the database behind the service's back.
  void dropGuest() { state.database.delUser("guest"); }
  std::string listing() {
    const HttpAnswer answer = dispatcher.dispatch(getUsers);
    if (const auto* prepared = std::get_if<PreparedReply>(&answer))
      return *prepared->body;
    return std::get<HttpResponse>(answer).body;
  }
};

TEST(PreparedReplies, OffTheServerBuildsEveryReply) {
  Fixture server;
  const std::string before = server.listing();
  server.dropGuest();
  EXPECT_NE(server.listing(), before);
}

// A query is answered with the bytes of its first reply until a call that
// may change the database; a planned misbehaviour still applies.
TEST(PreparedReplies, OnRepeatsTheFirstReplyUntilAChange) {
  Fixture server;
  server.state.preparedReplies.enable(true);
  const std::string first = server.listing();
  server.dropGuest();
  EXPECT_EQ(server.listing(), first);
  EXPECT_EQ(server.state.calls.callsTo("cli:getUsers").size(), 2u) << "every request is recorded";

  server.state.misbehaviour.add("cli:getUsers", Misbehaviour::http500(), 3);
  EXPECT_EQ(std::get<HttpResponse>(server.dispatcher.dispatch(server.getUsers)).status, 500u);

  server.dispatcher.dispatch(server.delUser);
  const std::string changed = server.listing();
  EXPECT_NE(changed, first);
  EXPECT_EQ(changed.find("demo2"), std::string::npos);
  EXPECT_EQ(changed.find("guest"), std::string::npos);
}

}  // namespace
}  // namespace testserver
