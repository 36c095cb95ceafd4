#include "common/tls/verifying_ssl_socket.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "common/tls/certificate_refusal.h"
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

// The name of the TLS alert numbered description, e.g. "certificate
// required".
std::string alertName(int description) {
  const std::string name = SSL_alert_desc_string_long(description);
  if (name != "unknown") {
    return name;
  }
  // OpenSSL 3.0 names the alerts that TLS 1.3 added only in the reasons of
  // its errors: "tlsv13 alert certificate required".
  const char* const reason =
      ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_AD_REASON_OFFSET + description));
  if (reason == nullptr) {
    return "alert " + std::to_string(description);
  }
  const std::string text = reason;
  const std::string marker = "alert ";
  const size_t at = text.find(marker);
  return at == std::string::npos ? text : text.substr(at + marker.size());
}

// Whether the library made the socket non-blocking, as it does for the
// handshake: only then can a look at what arrived not wait.
bool nonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// What readWhatArrived reads at most: a reply that the server sent before
// its alert, as far as a front-end's short page goes, and the alert.
constexpr int kBytesReadAfterAFailedWrite = 64 * 1024;

// Where an SSL object keeps the socket it belongs to, for noteTlsEvent.
int socketIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx) : TSSLSocket(ctx) {}

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx, THRIFT_SOCKET socket)
    : TSSLSocket(ctx, socket) {}

VerifyingSSLSocket::VerifyingSSLSocket(std::shared_ptr<SSLContext> ctx, const std::string& host,
                                       int port)
    : TSSLSocket(ctx, host, port) {}

void VerifyingSSLSocket::open() {
  refusal_.reset();
  answeredWithoutTls_ = false;
  TSSLSocket::open();
}

void VerifyingSSLSocket::refuse(TlsRefusal refusal) {
  if (!refusal_) {
    refusal_ = std::move(refusal);
  }
}

TlsRefusal VerifyingSSLSocket::handshakeRefusal(const TTransportException& e) const {
  if (endedAWait(e)) {
    return TlsRefusal::HandshakeTimedOut{};
  }
  if (answeredWithoutTls_) {
    return TlsRefusal::NotTls{handshakeReason(e)};
  }
  return TlsRefusal::Handshake{handshakeReason(e)};
}

void VerifyingSSLSocket::noteTlsEvent(const SSL* ssl, int where, int value) {
  auto* const socket = static_cast<VerifyingSSLSocket*>(SSL_get_ex_data(ssl, socketIndex()));
  if (socket == nullptr) {
    return;
  }
  if ((where & SSL_CB_READ_ALERT) == SSL_CB_READ_ALERT && (value >> 8) == SSL3_AL_FATAL &&
      SSL_is_init_finished(ssl)) {
    // After the handshake only: an alert within it fails the handshake,
    // whose reason (OpenSSL's) names the alert already.
    const int description = value & 0xff;
    if (description == TLS13_AD_CERTIFICATE_REQUIRED) {
      socket->refuse(TlsRefusal::CertificateRequired{alertName(description)});
    } else {
      socket->refuse(TlsRefusal::Alert{alertName(description)});
    }
  }
  if (where == SSL_CB_CONNECT_EXIT && value <= 0) {
    // The error is still queued here; the library takes it off for its
    // exception, in words only.
    const unsigned long error = ERR_peek_error();
    if (ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_WRONG_VERSION_NUMBER) {
      socket->answeredWithoutTls_ = true;
    }
  }
}

int VerifyingSSLSocket::noteVerification(int verified, X509_STORE_CTX* store) {
  const auto* const ssl = static_cast<const SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* const socket = ssl == nullptr
                           ? nullptr
                           : static_cast<VerifyingSSLSocket*>(SSL_get_ex_data(ssl, socketIndex()));
  if (verified != 1 && socket != nullptr && !socket->refusal_) {
    // It fails the handshake: the reason, kept before the handshake's own.
    socket->refusal_ = certificateRefusal(store, socket->getHost());
  }
  return verified;
}

// The library creates the connection's SSL object at the start of the
// handshake; creating it here first lets the host check be set on it.
void VerifyingSSLSocket::prepareHandshake() {
  if (ssl_ != nullptr || checkHandshake() || !TSocket::isOpen()) {
    return;
  }
  initializeHandshakeParams();
  if (ssl_ == nullptr) {
    return;
  }
  SSL_set_ex_data(ssl_, socketIndex(), this);
  SSL_set_info_callback(ssl_, &VerifyingSSLSocket::noteTlsEvent);
  if (!verifyServer_) {
    return;
  }
  if (!requireHostName(SSL_get0_param(ssl_), getHost())) {
    refuse(TlsRefusal::CertificateName{});
    throw TSSLException("no host name to check the certificate against");
  }
  SSL_set_verify(ssl_, SSL_get_verify_mode(ssl_), &VerifyingSSLSocket::noteVerification);
}

template <typename Call>
auto VerifyingSSLSocket::duringHandshake(Call call) {
  const bool handshaking = !checkHandshake() && TSocket::isOpen();
  prepareHandshake();
  try {
    return call();
  } catch (const TTransportException& e) {
    if (handshaking && !checkHandshake()) {
      refuse(handshakeRefusal(e));
    }
    throw;
  }
}

template <typename Call>
auto VerifyingSSLSocket::whileWriting(Call call) {
  try {
    return duringHandshake(call);
  } catch (const TTransportException& e) {
    if (!endedAWait(e)) {
      readWhatArrived();
    }
    throw;
  }
}

void VerifyingSSLSocket::readWhatArrived() {
  if (refusal_ || ssl_ == nullptr || !checkHandshake() || !TSocket::isOpen() ||
      !nonBlocking(static_cast<int>(getSocketFD()))) {
    return;
  }
  // The data is dropped: the call fails all the same. A fatal alert ends
  // the reading (SSL_read returns 0), and so does a wait (WANT_READ) or the
  // end of the connection.
  uint8_t data[4096];
  int dataRead = 0;
  while (!refusal_ && dataRead < kBytesReadAfterAFailedWrite) {
    ERR_clear_error();
    const int got = SSL_read(ssl_, data, sizeof data);
    if (got <= 0) {
      break;
    }
    dataRead += got;
  }
  ERR_clear_error();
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
  if (ready < 0 || !nonBlocking(fd)) {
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
  whileWriting([&] { TSSLSocket::write(buf, len); });
}

uint32_t VerifyingSSLSocket::write_partial(const uint8_t* buf, uint32_t len) {
  return whileWriting([&] { return TSSLSocket::write_partial(buf, len); });
}

void VerifyingSSLSocket::flush() {
  whileWriting([&] { TSSLSocket::flush(); });
}
