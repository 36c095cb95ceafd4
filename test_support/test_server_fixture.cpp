/*
 * Gives each test its own server: SetUp silences Thrift's global output, creates a temporary
 * certificate folder, starts the server there and keeps its port, CA file and one new session.
 * TearDown ends the server and the held port before deleting the folder.
 */
#include "test_support/test_server_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include <thrift/TOutput.h>

#include "common/process/silent_output.h"
#include "common/text/base64.h"
#include "common/tls/peer_verification_options.h"

namespace test_support {

std::string makeToken(const std::string& server, unsigned port, const std::string& session) {
  return base64Encode(server + ":" + std::to_string(port) + ":" + session);
}

void TestServerFixture::SetUp() {
  apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
  std::string pattern = (std::filesystem::temp_directory_path() / "vtrx-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place. If it fails, ASSERT leaves SetUp early with folder_
  // still empty, so TearDown removes nothing.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot create a temporary folder";
  folder_ = pattern;
  testserver::TestServer::Options options;
  options.certificateDirectory = folder_;
  options.certificateNames = certificateNames();
  server_ = std::make_unique<testserver::TestServer>(options);
  port_ = server_->port();
  caFile_ = server_->caFile();
  session_ = server_->accounts().createSession();
}

PeerVerification TestServerFixture::trustingItsCa() const {
  PeerVerification verification{true, caFile_};
  // nullopt means the CA file loaded. The EXPECT only records a failure, and the verification is
  // returned either way.
  EXPECT_EQ(std::nullopt, loadCaFile(verification, true)) << caFile_;
  return verification;
}

void TestServerFixture::stopServer() {
  server_.reset();
  heldPort_ = std::make_unique<LoopbackPort>(port_);
}

void TestServerFixture::TearDown() {
  server_.reset();
  heldPort_.reset();
  std::error_code ignored;
  if (!folder_.empty())
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace test_support
