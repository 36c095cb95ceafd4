// The programs behind a real front-end that requires a client certificate:
// Debian's haproxy with `verify required` (TLS 1.3) before the test server.
// haproxy completes the handshake, then sends the alert certificate_required
// and closes, racing the request that the program writes: the write may
// fail before anything is read. Every program names the refusal, however
// the race goes.
#include <exception>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e/haproxy_frontend.h"
#include "e2e/harness.h"

namespace {

using e2e::HaproxyFrontend;

class HaproxyFrontendTest : public e2e::SeededServerTest {
 protected:
  void SetUp() override {
    if (HaproxyFrontend::program().empty()) {
      GTEST_SKIP() << "haproxy is not installed (apt-get install haproxy): skipped";
    }
    e2e::SeededServerTest::SetUp();
  }

  void TearDown() override {
    haproxy_.reset();
    e2e::ServerTest::TearDown();
  }

  // Starts haproxy before the test server, showing clients the test
  // server's certificate and asking them for one of its CA.
  void startHaproxy() {
    HaproxyFrontend::Options options;
    options.upstreamPort = port();
    options.caFile = caFile();
    options.certificateChain = server().certificateFiles().chainFile;
    options.privateKey = server().certificateFiles().keyFile;
    try {
      haproxy_ = std::make_unique<HaproxyFrontend>(options);
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }

  std::unique_ptr<HaproxyFrontend> haproxy_;
};

TEST_F(HaproxyFrontendTest, EveryProgramNamesTheClientCertificateItWants) {
  ASSERT_NO_FATAL_FAILURE(startHaproxy());
  const std::string expected = "server '127.0.0.1:" + std::to_string(haproxy_->port()) +
                               "' refused the TLS connection: certificate required (these "
                               "programs send no client certificate)\n";
  for (const e2e::ProgramRun& program : e2e::onePerProgram()) {
    const e2e::ProcessResult r = runAgainst(program, "127.0.0.1", haproxy_->port());
    EXPECT_TRUE(r.exitedWith(1)) << program.label << ": " << r.describe() << haproxy_->output();
    EXPECT_EQ(expected, r.err) << program.label;
    EXPECT_EQ("", r.out) << program.label;
  }
  EXPECT_TRUE(server().calls().calls().empty());
}

}  // namespace
