#include "common/tls/verifying_ssl_socket.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include <openssl/err.h>
#include <openssl/ssl.h>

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

bool VerifyingSSLSocket::closedOrHoldingBytes() {
  if (!isOpen() || ssl_ == nullptr || !checkHandshake()) {
    return true;
  }
  if (SSL_pending(ssl_) > 0) {
    return true;  // decrypted bytes that no read took
  }
  const int fd = static_cast<int>(getSocketFD());
  pollfd arrival{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&arrival, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    return false;
  }
  // Something arrived. OpenSSL tells a record with data, a close_notify or
  // the end of the stream from one without data; the library made the
  // socket non-blocking, so the look does not wait.
  if (ready < 0 || (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0) {
    return true;
  }
  ERR_clear_error();
  char byte = 0;
  const int peeked = SSL_peek(ssl_, &byte, 1);
  const int error = peeked > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, peeked);
  ERR_clear_error();
  // Waiting for more after a record without data is idle, unless part of
  // the next record is already there.
  return error != SSL_ERROR_WANT_READ || SSL_has_pending(ssl_) == 1;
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
