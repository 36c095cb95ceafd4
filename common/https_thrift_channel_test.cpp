// The channel against the real test server with short time limits: a server
// that stays silent or lets its reply trickle ends the call as a time-out;
// a slow but steady one is waited for.
#include "common/https_thrift_channel.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <thrift/TOutput.h>

#include "VantorixCLIService.h"
#include "common/silent_output.h"
#include "testserver/test_server.h"

namespace {

using apache::thrift::transport::SSLTLS;
using apache::thrift::transport::TTransportException;
using std::chrono::milliseconds;
using testserver::Misbehaviour;

const TimeLimits kShortLimits{milliseconds(1000), milliseconds(1000), milliseconds(1000), 1024,
                              milliseconds(1000)};

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
    std::string pattern = (std::filesystem::temp_directory_path() / "vtrx-channel-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    testserver::TestServer::Options options;
    options.certificateDirectory = folder_;
    server_ = std::make_unique<testserver::TestServer>(options);
    session_ = server_->accounts().createSession();
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A client of the CLI service on a channel with the given limits.
  std::unique_ptr<kelvora::thrift::cli::VantorixCLIServiceClient> connect(const TimeLimits& limits) {
    channel_.build(factory_, PeerVerification{true, server_->caFile()},
                   {"127.0.0.1", server_->port(), "127.0.0.1", "/thrift/cli/v1/binary", "cli"},
                   limits);
    channel_.transport()->open();
    return std::make_unique<kelvora::thrift::cli::VantorixCLIServiceClient>(
        channel_.inputProtocol(), channel_.outputProtocol());
  }

  std::string folder_;
  std::unique_ptr<testserver::TestServer> server_;
  std::string session_;
  VerifyingSSLSocketFactory<VerifyingSSLSocket> factory_{SSLTLS};
  HttpsThriftChannel channel_;
};

TEST_F(ChannelTest, SilentOrTricklingRepliesEndInATimeOut) {
  server_->database().seedNumberedUsers(50);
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
    server_->behave();
    server_->misbehave("cli:getUsers", c.misbehaviour);
    auto client = connect(kShortLimits);
    kelvora::thrift::cli::VersionInfo version;
    client->getVersion(version);
    kelvora::thrift::cli::UsersResult users;
    const auto started = std::chrono::steady_clock::now();
    try {
      client->getUsers(users, session_);
      ADD_FAILURE() << c.label << ": the call ended without failure";
    } catch (const TTransportException& e) {
      EXPECT_EQ(TTransportException::TIMED_OUT, e.getType()) << c.label << ": " << e.what();
    }
    // The limits are the channel's, not the programs' 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.label;
  }
}

TEST_F(ChannelTest, ASlowButSteadyReplyIsWaitedFor) {
  server_->database().seedNumberedUsers(300);
  // About 25 kB a second, for longer than a stretch of the low-speed limit.
  server_->misbehave("cli:getUsers", Misbehaviour::dripBody(milliseconds(20), 512));
  auto client = connect(kShortLimits);
  kelvora::thrift::cli::UsersResult users;
  const auto started = std::chrono::steady_clock::now();
  client->getUsers(users, session_);
  EXPECT_EQ(300u, users.users.size());
  EXPECT_GT(std::chrono::steady_clock::now() - started, kShortLimits.lowSpeedTime)
      << "the reply came faster than the test needs";
}

}  // namespace
