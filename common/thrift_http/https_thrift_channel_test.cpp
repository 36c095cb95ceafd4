// The channel against the real test server with short time limits: a server
// that stays silent or lets its reply trickle ends the call as a time-out;
// a slow but steady one is waited for.
#include "common/thrift_http/https_thrift_channel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixCLIService.h"
#include "test_support/loopback_port.h"
#include "test_support/reply_fault_text.h"
#include "test_support/scripted_transport.h"
#include "test_support/test_server_fixture.h"

namespace {

using apache::thrift::transport::SSLTLS;
using apache::thrift::transport::TTransportException;
using std::chrono::milliseconds;
using testserver::Misbehaviour;

const TimeLimits kShortLimits{milliseconds(1000), milliseconds(1000), milliseconds(1000), 1024,
                              milliseconds(1000)};

class ChannelTest : public test_support::TestServerFixture {
 protected:
  // A client of the CLI service on a channel with the given limits.
  std::shared_ptr<kelvora::thrift::cli::VantorixCLIServiceClient> connect(const TimeLimits& limits,
                                                                          uint16_t port) {
    auto client = channel_.open<VerifyingSSLSocketFactory<VerifyingSSLSocket>,
                                kelvora::thrift::cli::VantorixCLIServiceClient>(
        trustingItsCa(), {"127.0.0.1", port, "127.0.0.1", "/thrift/cli/v1/binary", "cli"}, limits);
    EXPECT_NE(client, nullptr);
    return client;
  }
  std::shared_ptr<kelvora::thrift::cli::VantorixCLIServiceClient> connect(
      const TimeLimits& limits) {
    return connect(limits, port());
  }

  HttpsThriftChannel channel_;
};

TEST_F(ChannelTest, SilentOrTricklingRepliesEndInATimeOut) {
  server().database().seedNumberedUsers(50);
  const struct {
    const char* label;
    Misbehaviour misbehaviour;
  } cases[] = {
      {"silent", Misbehaviour::silent()},
      {"headers trickling", Misbehaviour::dripHeaders(milliseconds(50))},
      {"body trickling", Misbehaviour::dripBody(milliseconds(50))},
      // 1000 bytes a second: the last 1 s stretch always falls short.
      {"body just too slow", Misbehaviour::dripBody(milliseconds(100), 100)},
  };
  for (const auto& c : cases) {
    server().behave();
    server().misbehave("cli:getUsers", c.misbehaviour);
    auto client = connect(kShortLimits);
    kelvora::thrift::cli::VersionInfo version;
    client->getVersion(version);
    kelvora::thrift::cli::UsersResult users;
    const auto started = std::chrono::steady_clock::now();
    try {
      client->getUsers(users, session());
      ADD_FAILURE() << c.label << ": the call ended without failure";
    } catch (const TTransportException& e) {
      EXPECT_EQ(TTransportException::TIMED_OUT, e.getType()) << c.label << ": " << e.what();
    }
    // The limits are the channel's, not the programs' 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.label;
  }
}

TEST_F(ChannelTest, ASlowButSteadyReplyIsWaitedFor) {
  server().database().seedNumberedUsers(300);
  // About 25 kB a second, for longer than a stretch of the low-speed limit.
  server().misbehave("cli:getUsers", Misbehaviour::dripBody(milliseconds(20), 512));
  auto client = connect(kShortLimits);
  kelvora::thrift::cli::UsersResult users;
  const auto started = std::chrono::steady_clock::now();
  client->getUsers(users, session());
  EXPECT_EQ(300u, users.users.size());
  EXPECT_GT(std::chrono::steady_clock::now() - started, kShortLimits.lowSpeedTime)
      << "the reply came faster than the test needs";
}

// A peer that starts a TLS record and then lets its bytes trickle: the
// socket alone would wait for each byte anew, within one handshake read.
TEST_F(ChannelTest, ATricklingTlsRecordEndsInATimeOut) {
  test_support::LoopbackPort peer;
  peer.listen();
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const int connection = accept(peer.fd(), nullptr, nullptr);
    const char recordHeader[] = {0x16, 0x03, 0x03, 0x40, 0x00};
    send(connection, recordHeader, sizeof(recordHeader), MSG_NOSIGNAL);
    while (!done && send(connection, "x", 1, MSG_NOSIGNAL) == 1) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    close(connection);
  });
  auto client = connect(kShortLimits, peer.port());
  const auto started = std::chrono::steady_clock::now();
  try {
    kelvora::thrift::cli::VersionInfo version;
    client->getVersion(version);
    ADD_FAILURE() << "the call ended without failure";
  } catch (const TTransportException& e) {
    EXPECT_EQ(TTransportException::TIMED_OUT, e.getType()) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  done = true;
  trickle.join();
}

// After a reply that ends the connection the next call goes out on a new
// one, verified as the first was and under the same time limits: a server
// silent there ends the call in a time-out.
TEST_F(ChannelTest, TheNextConnectionKeepsTheChecksOfTheFirst) {
  server().misbehave("cli:getVersion", Misbehaviour::connectionClose());
  server().misbehave("cli:getUsers", Misbehaviour::silent());
  auto client = connect(kShortLimits);
  kelvora::thrift::cli::VersionInfo version;
  client->getVersion(version);
  EXPECT_EQ(1, version.version);
  kelvora::thrift::cli::UsersResult users;
  try {
    client->getUsers(users, session());
    ADD_FAILURE() << "the call ended without failure";
  } catch (const TTransportException& e) {
    EXPECT_EQ(TTransportException::TIMED_OUT, e.getType()) << e.what();
    EXPECT_TRUE(channel_.callFailure(std::current_exception()).is<CallFailure::TimedOut>());
  }
  const auto calls = server().calls().calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_NE(calls[0].connection, calls[1].connection);
}

// Over given bytes the channel sends and reads as over the socket: the
// request is a POST to the path with the Host text and the multiplexed
// method name, and the reply is read through the same checks.
TEST(ChannelOverBytesTest, SendsAndReadsAsOverTheSocket) {
  auto body = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  apache::thrift::protocol::TBinaryProtocol protocol(body);
  kelvora::thrift::cli::VantorixCLIService_getVersion_result result;
  result.success.__set_version(1);
  result.__isset.success = true;
  protocol.writeMessageBegin("getVersion", apache::thrift::protocol::T_REPLY, 0);
  result.write(&protocol);
  protocol.writeMessageEnd();
  const std::string reply = body->getBufferAsString();
  auto bytes = std::make_shared<ScriptedTransport>(
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply, 7);

  HttpsThriftChannel channel;
  auto client = channel.openOver<kelvora::thrift::cli::VantorixCLIServiceClient>(
      bytes, {"server.example", 8443, "server.example:8443", "/thrift/cli/v1/binary", "cli"});
  ASSERT_NE(client, nullptr);
  kelvora::thrift::cli::VersionInfo version;
  client->getVersion(version);

  EXPECT_EQ(version.version, 1);
  const std::string& request = bytes->written();
  EXPECT_EQ(request.rfind("POST /thrift/cli/v1/binary HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Host: server.example:8443\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("cli:getVersion"), std::string::npos) << request;
}

// The message of a reply to getVersion, as the server's library writes it:
// a T_REPLY whose result struct write fills, or a T_EXCEPTION.
std::string versionMessage(
    apache::thrift::protocol::TMessageType type,
    const std::function<void(apache::thrift::protocol::TBinaryProtocol&)>& write) {
  auto body = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  apache::thrift::protocol::TBinaryProtocol protocol(body);
  protocol.writeMessageBegin("getVersion", type, 0);
  write(protocol);
  protocol.writeMessageEnd();
  return body->getBufferAsString();
}

std::string reply200(const std::string& contentType, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" +
         (contentType.empty() ? "" : "Content-Type: " + contentType + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What a failure keeps beside its kind: the server's message, the media
// type of a reply that is no Thrift message, or the fault of one that cannot
// be read.
std::string keptOf(const CallFailure& failure) {
  if (const auto* error = std::get_if<CallFailure::ServerError>(&failure.kind)) {
    return error->message;
  }
  if (const auto* notThrift = std::get_if<CallFailure::NotThriftReply>(&failure.kind)) {
    return notThrift->mediaType;
  }
  if (const auto* unreadable = std::get_if<CallFailure::UnreadableReply>(&failure.kind)) {
    return test_support::faultText(unreadable->fault);
  }
  return "";
}

// Why a call failed, as the channel tells it from what the stack saw: an
// exception that the server sent is its word, whatever its type, a result
// missing from a reply the client's finding that the reply did not carry
// the outcome (also right after the server's exception on the same
// connection); a body that is empty, or that does not start as a Thrift
// message, is named so, with its Content-Type where that is not Thrift's;
// one that starts as one and ends early holds less than it announces.
// However the bytes arrive.
TEST(ChannelOverBytesTest, TellsTheServersWordFromWhatTheClientFound) {
  using apache::thrift::TApplicationException;
  using apache::thrift::protocol::T_EXCEPTION;
  using apache::thrift::protocol::T_REPLY;
  using F = CallFailure;
  const auto serverException = [](TApplicationException::TApplicationExceptionType type) {
    return versionMessage(T_EXCEPTION, [type](auto& out) {
      TApplicationException(type, "backend says no").write(&out);
    });
  };
  const std::string noResult = versionMessage(T_REPLY, [](auto& out) {
    kelvora::thrift::cli::VantorixCLIService_getVersion_result().write(&out);
  });
  const std::string thrift = "application/x-thrift";
  const struct {
    const char* label;
    std::string replies;
    F::Kind kind;  // of this kind
    std::string detail;
  } cases[] = {
      {"exception of type missing result",
       reply200(thrift, serverException(TApplicationException::MISSING_RESULT)), F::ServerError{},
       "backend says no"},
      {"exception of type internal error",
       reply200(thrift, serverException(TApplicationException::INTERNAL_ERROR)), F::ServerError{},
       "backend says no"},
      {"no result", reply200(thrift, noResult), F::NoOutcome{}, ""},
      {"no result after the server's exception",
       reply200(thrift, serverException(TApplicationException::MISSING_RESULT)) +
           ScriptedTransport::kNextRequest + reply200(thrift, noResult),
       F::NoOutcome{}, ""},
      {"empty", reply200(thrift, ""), F::EmptyReply{}, ""},
      {"empty, chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       F::EmptyReply{}, ""},
      {"an HTML page",
       reply200("text/html; charset=utf-8", "<!DOCTYPE html><html><body>Down</body></html>\n"),
       F::NotThriftReply{}, "text/html"},
      {"JSON", reply200("application/json", "{\"error\":\"maintenance\"}"), F::NotThriftReply{},
       "application/json"},
      {"Thrift's JSON protocol, typed as Thrift", reply200(thrift, "[1,\"getVersion\",2,0,{}]"),
       F::NotThriftReply{}, ""},
      {"a message without the version word", reply200("", noResult.substr(4)), F::NotThriftReply{},
       ""},
      {"one byte that is not the version's", reply200("text/plain", "\x81"), F::NotThriftReply{},
       "text/plain"},
      {"the version word cut short", reply200("text/plain", "\x80\x01"), F::CutShortReply{}, ""},
      {"a message cut short", reply200(thrift, noResult.substr(0, 9)), F::CutShortReply{}, ""},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 100000u}) {
      HttpsThriftChannel channel;
      auto client = channel.openOver<kelvora::thrift::cli::VantorixCLIServiceClient>(
          std::make_shared<ScriptedTransport>(c.replies, step),
          {"srv", 8443, "srv:8443", "/thrift/cli/v1/binary", "cli"});
      ASSERT_NE(client, nullptr);
      // The case's replies answer one call each; the last call's failure counts.
      const int calls =
          c.replies.find(ScriptedTransport::kNextRequest) == std::string::npos ? 1 : 2;
      CallFailure failure;
      kelvora::thrift::cli::VersionInfo version;
      for (int call = 0; call < calls; ++call) {
        channel.startCall();
        try {
          client->getVersion(version);
          ADD_FAILURE() << c.label << ": no failure";
        } catch (...) {
          failure = channel.callFailure(std::current_exception());
        }
      }
      EXPECT_EQ(c.kind.index(), failure.kind.index()) << c.label << " " << step;
      EXPECT_EQ(c.detail, keptOf(failure)) << c.label << " " << step;
      EXPECT_TRUE(failure.requestSent) << c.label;
    }
  }
}

}  // namespace
