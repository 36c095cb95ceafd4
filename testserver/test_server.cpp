#include "testserver/test_server.h"

#include "testserver/https_server.h"

namespace testserver {

TestServer::TestServer(const Options& options) : TestServer(options, [](TestServer&) {}) {}

TestServer::TestServer(const Options& options, const std::function<void(TestServer&)>& prepare)
    : certificatesFound_(examineCertificateFiles(certificateFilesIn(options.certificateDirectory),
                                                 options.certificateNames)),
      certificate_(certificatesFound_.verdict == CertificatesFound::Verdict::Usable &&
                           options.certificateFlaw == CertificateFlaw::kNone
                       ? certificateFilesIn(options.certificateDirectory)
                       : writeTestCertificate(options.certificateDirectory,
                                              options.certificateNames, options.certificateFlaw)) {
  prepare(*this);
  https_ = std::make_unique<HttpsServer>(state_, certificate_, options.port);
}

TestServer::~TestServer() = default;

uint16_t TestServer::port() const {
  return https_->port();
}

int TestServer::acceptedConnections() const {
  return https_->acceptedConnections();
}

void TestServer::misbehave(const std::string& messageName, Misbehaviour misbehaviour,
                           int occurrence) {
  state_.misbehaviour.add(messageName, std::move(misbehaviour), occurrence);
}

void TestServer::behave() {
  state_.misbehaviour.clear();
}

}  // namespace testserver
