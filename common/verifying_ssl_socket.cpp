/*
 * Runs the library's post-handshake authorize only when an access manager is set, and keeps why
 * the host check refused the server for peerVerificationFailure.
 */
#include "common/verifying_ssl_socket.h"

#include "common/peer_verification.h"

using apache::thrift::transport::SSLContext;
using apache::thrift::transport::TSSLException;
using apache::thrift::transport::TSSLSocket;

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx) : TSSLSocket(ctx) {}

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx, THRIFT_SOCKET socket)
    : TSSLSocket(ctx, socket) {}

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx, const std::string& host,
                                       int port)
    : TSSLSocket(ctx, host, port) {}

std::string VerifyingSSLSocket::peerVerificationFailure() const {
  if (access_ == nullptr) {
    return "";
  }
  if (!hostCheckFailure_.empty()) {
    return hostCheckFailure_;
  }
  // With no host check failure recorded, the reason comes from chainVerificationFailure on the
  // connection's SSL object.
  return chainVerificationFailure(ssl_);
}

void VerifyingSSLSocket::authorize() {
  if (access_ == nullptr) {
    return;
  }
  try {
    TSSLSocket::authorize();
  } catch (const TSSLException&) {
    // Recorded before rethrowing, so whoever catches the exception can ask peerVerificationFailure
    // why.
    hostCheckFailure_ = hostCheckFailure(ssl_, getHost());
    throw;
  }
}
