// The client-side TLS socket of both connections: the Thrift library's
// TSSLSocket, with every check of the server made by OpenSSL within the
// handshake and the reason kept when the handshake fails.
//
// Unless verifyServer() was called (by a VerifyingSSLSocketFactory that
// verifies) nothing checks the server: any certificate, or none, is
// accepted. With it, the handshake also requires the certificate to be
// issued for the host this socket dials (see requireHostName). The
// post-handshake authorize step adds nothing either way, and no access
// manager is ever consulted.
#pragma once

#include <memory>
#include <string>

#include <thrift/transport/TSSLSocket.h>

class VerifyingSSLSocket : public apache::thrift::transport::TSSLSocket {
 public:
  explicit VerifyingSSLSocket(std::shared_ptr<apache::thrift::transport::SSLContext> ctx);
  VerifyingSSLSocket(std::shared_ptr<apache::thrift::transport::SSLContext> ctx,
                     THRIFT_SOCKET socket);
  VerifyingSSLSocket(std::shared_ptr<apache::thrift::transport::SSLContext> ctx,
                     const std::string& host, int port);

  // Makes the handshake check the certificate's name against the host.
  void verifyServer() { verifyServer_ = true; }

  // Every wait of the socket, the handshake's included, ends with
  // TTransportException INTERRUPTED once listener becomes readable.
  void interruptWaitsOn(std::shared_ptr<THRIFT_SOCKET> listener) {
    interruptListener_ = std::move(listener);
  }

  // Why the server's certificate was refused; "" when it was not refused
  // (or verification is off).
  std::string peerVerificationFailure() const;
  // Why the handshake failed when that was not for the certificate, e.g.
  // "wrong version number" from a server that does not speak TLS; "" when
  // it did not fail.
  std::string handshakeFailure() const;

  // Whether the open connection's TLS handshake has completed: until then
  // nothing that was written has left as data.
  bool handshakeCompleted() { return checkHandshake(); }

  // For a connection that has been idle since its last reply, without
  // waiting: true when it is closed, or when something arrived on it that
  // the socket has not read (bytes, a close_notify, the end of the stream).
  // A TLS record without data (a late session ticket) is read and does
  // not count. Not the library's peek, which waits for bytes.
  bool closedOrHoldingBytes();

  // The library's I/O; the first one carries the handshake.
  bool peek() override;
  uint32_t read(uint8_t* buf, uint32_t len) override;
  void write(const uint8_t* buf, uint32_t len) override;
  uint32_t write_partial(const uint8_t* buf, uint32_t len) override;
  void flush() override;

 protected:
  // Nothing: the handshake made every check already.
  void authorize() override {}

 private:
  // Runs one I/O call of the library, preparing the handshake before it
  // and keeping the reason when the handshake fails within it.
  template <typename Call>
  auto duringHandshake(Call call);
  void prepareHandshake();

  bool verifyServer_ = false;
  std::string certificateFailure_;
  std::string handshakeFailure_;
};
