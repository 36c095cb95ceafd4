// The programs behind a real front-end: Debian's nginx terminating TLS in
// front of the test server and checking the server's certificate, set up as
// the README's reverse-proxy example. nginx closes idle client connections
// after its keepalive_timeout, and answers 502 when its server is gone;
// set up to require a client certificate, it answers 400 with its page.
#include <chrono>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/nginx_frontend.h"

namespace {

using e2e::NginxFrontend;
using e2e::ProcessResult;

class NginxFrontendTest : public e2e::SeededServerTest {
 protected:
  void SetUp() override {
    if (NginxFrontend::program().empty()) {
      GTEST_SKIP() << "nginx is not installed (apt-get install nginx): skipped";
    }
    e2e::SeededServerTest::SetUp();
    server().accounts().queueSession("through-nginx");
  }

  void TearDown() override {
    nginx_.reset();
    e2e::ServerTest::TearDown();
  }

  // Starts nginx in front of 127.0.0.1:upstreamPort (the test server's port
  // unless the test holds a closed one), showing clients the test server's
  // certificate.
  void startNginx(std::chrono::seconds keepaliveTimeout, uint16_t upstreamPort,
                  const std::string& clientCaFile = "") {
    NginxFrontend::Options options;
    options.clientCaFile = clientCaFile;
    options.upstreamPort = upstreamPort;
    options.upstreamCaFile = caFile();
    options.upstreamName = "localhost";
    options.certificateChain = server().certificateFiles().chainFile;
    options.privateKey = server().certificateFiles().keyFile;
    options.keepaliveTimeout = keepaliveTimeout;
    try {
      nginx_ = std::make_unique<NginxFrontend>(options);
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }

  // Where a program reaches nginx, and VTRXgetToken's options for it.
  std::string nginxAddress() const { return "127.0.0.1:" + std::to_string(nginx_->port()); }
  std::vector<std::string> tokenToolReach() const {
    return {"--cafile", caFile(), "-o", std::to_string(nginx_->port())};
  }
  // A CLI program's environment: session() at nginx's address.
  e2e::Environment cliEnvironmentThroughNginx() const {
    return {{"VTRX_TOKEN", e2e::makeToken("127.0.0.1", nginx_->port(), session())},
            {"VTRX_CAFILE", caFile()}};
  }

  std::unique_ptr<NginxFrontend> nginx_;
};

TEST_F(NginxFrontendTest, ATokenForTheFrontendListsTheServersUsers) {
  ASSERT_NO_FATAL_FAILURE(startNginx(std::chrono::seconds(75), port()));
  std::vector<std::string> arguments = tokenToolReach();
  arguments.insert(arguments.end(), {"-t", "127.0.0.1", "CORP\\boss", "quietcloak"});
  const ProcessResult logon = run("VTRXgetToken", arguments, {});
  ASSERT_TRUE(logon.exitedWith(0)) << logon.describe() << nginx_->errorLog();
  EXPECT_EQ(e2e::makeToken("127.0.0.1", nginx_->port(), "through-nginx"), logon.out);

  const ProcessResult list =
      run("VTRXuserList", {"-U"}, {{"VTRX_TOKEN", logon.out}, {"VTRX_CAFILE", caFile()}});
  ASSERT_TRUE(list.exitedWith(0)) << list.describe() << nginx_->errorLog();
  EXPECT_EQ("demo1\ndemo2\nguest\n", list.out);
  EXPECT_EQ("", list.err);
}

using e2e::ProgramRun;

class PasswordAfterNginxClosedTheConnectionTest : public NginxFrontendTest,
                                                  public testing::WithParamInterface<ProgramRun> {};

// The password arrives, through a pipe, once nginx has closed the
// connection kept from the capability call: the next call goes out on a new
// connection, and each call reaches nginx and the server once.
TEST_P(PasswordAfterNginxClosedTheConnectionTest, IsSentOnceOnANewConnection) {
  ASSERT_NO_FATAL_FAILURE(startNginx(std::chrono::seconds(1), port()));
  const ProgramRun& p = GetParam();
  const Reach throughNginx = reaching(p, "127.0.0.1", nginx_->port());
  const ProcessResult r = e2e::runProgramTypingWhen(
      e2e::programPath(p.program), throughNginx.arguments, throughNginx.environment, p.input,
      [this] { return nginx_->connectionsClosedByIt() >= 1; }, std::chrono::seconds(30));
  EXPECT_TRUE(r.exitedWith(0)) << r.describe() << nginx_->errorLog();
  EXPECT_EQ(
      e2e::filled(p.out, "{token}", e2e::makeToken("127.0.0.1", nginx_->port(), "through-nginx")),
      r.out);
  EXPECT_EQ(p.err, r.err);

  EXPECT_EQ(2, nginx_->requestsAnswered(2)) << "each call reached nginx once";
  const std::vector<testserver::RecordedCall> calls = server().calls().calls();
  ASSERT_EQ(2u, calls.size()) << "each call reached the server once";
  EXPECT_EQ(p.version, calls[0].messageName);
  EXPECT_EQ(p.method, calls[1].messageName);
}

INSTANTIATE_TEST_SUITE_P(Programs, PasswordAfterNginxClosedTheConnectionTest,
                         testing::ValuesIn(e2e::promptedRuns()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

// nginx in front of a server that is not there (a closed port) answers the
// first call with 502: the program names that answer, on both services.
TEST_F(NginxFrontendTest, AStoppedServersBadGatewayIsNamed) {
  e2e::LoopbackPort closed;
  ASSERT_NO_FATAL_FAILURE(startNginx(std::chrono::seconds(75), closed.port()));
  const struct Case {
    std::string program;
    std::vector<std::string> arguments;
    bool tokenTool;
  } cases[] = {
      {"VTRXgetToken", {"-t", "127.0.0.1", "CORP\\boss", "quietcloak"}, true},
      {"VTRXuserList", {"-U"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::string> arguments = c.arguments;
    if (c.tokenTool) {
      const std::vector<std::string> reach = tokenToolReach();
      arguments.insert(arguments.begin(), reach.begin(), reach.end());
    }
    const ProcessResult r =
        run(c.program, arguments, c.tokenTool ? e2e::Environment{} : cliEnvironmentThroughNginx());
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ("", r.out);
    EXPECT_EQ("server '" + nginxAddress() + "' answered HTTP 502 Bad Gateway\n", r.err);
  }
  EXPECT_EQ(2, nginx_->requestsAnswered(2));
  EXPECT_TRUE(server().calls().calls().empty());
}

class ClientCertificateNginxTest : public NginxFrontendTest,
                                   public testing::WithParamInterface<ProgramRun> {};

// nginx with ssl_verify_client on completes the handshake without the
// client certificate that these programs never send, then answers every
// request with 400 and its page: each program names the status and the
// page's words in place of its line that the server lacks support.
TEST_P(ClientCertificateNginxTest, NamesTheFrontendsPage) {
  ASSERT_NO_FATAL_FAILURE(startNginx(std::chrono::seconds(75), port(), caFile()));
  const ProgramRun& p = GetParam();
  const ProcessResult r = runAgainst(p, "127.0.0.1", nginx_->port());
  EXPECT_TRUE(r.exitedWith(1)) << r.describe() << nginx_->errorLog();
  EXPECT_EQ("", r.out);
  EXPECT_EQ("server '" + nginxAddress() +
                "' answered HTTP 400 Bad Request saying '400 No required SSL certificate was "
                "sent'\n",
            r.err);
  EXPECT_TRUE(server().calls().calls().empty()) << "nothing reached the server";
}

INSTANTIATE_TEST_SUITE_P(Programs, ClientCertificateNginxTest,
                         testing::ValuesIn(e2e::onePerProgram()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
