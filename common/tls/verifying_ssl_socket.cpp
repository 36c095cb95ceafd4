#include "common/tls/verifying_ssl_socket.h"

#include "common/tls/peer_verification.h"

using apache::thrift::transport::SSLContext;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TSSLException;
using apache::thrift::transport::TSSLSocket;
using apache::thrift::transport::TTransportException;

namespace {

// Whether e ended a wait: the socket's own time limit, or the end of the
// waits that interruptWaitsOn set.
bool endedAWait(const TTransportException& e) {
  return e.getType() == TTransportException::TIMED_OUT ||
         e.getType() == TTransportException::INTERRUPTED;
}

// The library words a failed handshake "SSL_connect: <OpenSSL's reasons>
// (SSL_error_code = N)"; the reasons alone are what a user needs.
std::string handshakeReason(const TTransportException& e) {
  if (endedAWait(e)) {
    return "the server did not answer in time";
  }
  std::string reason = e.what();
  const std::string prefix = "SSL_connect: ";
  if (reason.rfind(prefix, 0) == 0) {
    reason.erase(0, prefix.size());
  }
  const size_t code = reason.find(" (SSL_error_code = ");
  if (code != std::string::npos && code > 0) {
    reason.erase(code);
  }
  return reason;
}

}  // namespace

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx) : TSSLSocket(ctx) {}

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx, THRIFT_SOCKET socket)
    : TSSLSocket(ctx, socket) {}

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx, const std::string& host,
                                       int port)
    : TSSLSocket(ctx, host, port) {}

std::string VerifyingSSLSocket::peerVerificationFailure() const {
  if (!verifyServer_) {
    return "";
  }
  if (!certificateFailure_.empty()) {
    return certificateFailure_;
  }
  return certificateFailure(ssl_, getHost());
}

std::string VerifyingSSLSocket::handshakeFailure() const {
  return peerVerificationFailure().empty() ? handshakeFailure_ : "";
}

// The library creates the connection's SSL object at the start of the
// handshake; creating it here first lets the host check be set on it.
void VerifyingSSLSocket::prepareHandshake() {
  if (ssl_ != nullptr || checkHandshake() || !TSocket::isOpen()) {
    return;
  }
  initializeHandshakeParams();
  if (ssl_ != nullptr && verifyServer_ && !requireHostName(SSL_get0_param(ssl_), getHost())) {
    certificateFailure_ = "no host name to check the certificate against";
    throw TSSLException(certificateFailure_);
  }
}

template <typename Call>
auto VerifyingSSLSocket::duringHandshake(Call call) {
  const bool handshaking = !checkHandshake() && TSocket::isOpen();
  prepareHandshake();
  try {
    return call();
  } catch (const TTransportException& e) {
    if (handshaking && !checkHandshake() && handshakeFailure_.empty()) {
      handshakeFailure_ = handshakeReason(e);
    }
    throw;
  }
}

bool VerifyingSSLSocket::peek() {
  return duringHandshake([&] { return TSSLSocket::peek(); });
}

uint32_t VerifyingSSLSocket::read(uint8_t* buf, uint32_t len) {
  return duringHandshake([&] { return TSSLSocket::read(buf, len); });
}

void VerifyingSSLSocket::write(const uint8_t* buf, uint32_t len) {
  duringHandshake([&] { TSSLSocket::write(buf, len); });
}

uint32_t VerifyingSSLSocket::write_partial(const uint8_t* buf, uint32_t len) {
  return duringHandshake([&] { return TSSLSocket::write_partial(buf, len); });
}

void VerifyingSSLSocket::flush() {
  duringHandshake([&] { TSSLSocket::flush(); });
}
