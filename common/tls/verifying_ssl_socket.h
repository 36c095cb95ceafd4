// The client-side TLS socket of both connections: the Thrift library's
// TSSLSocket, with every check of the server made by OpenSSL within the
// handshake, and what TLS refused on the connection kept (TlsRefusal): why
// the handshake failed, or the alert with which the server ended the
// connection after it. A server that refuses the connection right after
// the handshake sends its alert and closes while the request is still being
// written (haproxy with a client certificate required), so that the write
// fails before anything is read: when a write fails after the handshake, the
// socket reads, without waiting, what the server sent before the end, and
// keeps the alert it finds there.
//
// Unless verifyServer() was called (by a VerifyingSSLSocketFactory that
// verifies) nothing checks the server: any certificate, or none, is
// accepted. With it, the handshake also requires the certificate to be
// issued for the host this socket dials (see requireHostName). The
// post-handshake authorize step adds nothing either way, and no access
// manager is ever consulted.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <thrift/transport/TSSLSocket.h>

#include "common/tls/tls_refusal.h"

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

  // What TLS refused on the connection opened last, the first reason found:
  // the server's certificate, when the handshake failed for it; else why
  // the handshake failed otherwise (e.g. "wrong version number" from a
  // server that does not speak TLS, NotTls); else a fatal alert that the
  // server sent after the handshake (e.g. "certificate required", from a
  // server that wants a client certificate). Empty when TLS refused nothing.
  const std::optional<TlsRefusal>& refusal() const { return refusal_; }

  // Whether the open connection's TLS handshake has completed: until then
  // nothing that was written has left as data.
  bool handshakeCompleted() { return checkHandshake(); }

  // For a connection that has been idle since its last reply, without
  // waiting: true when it is closed, or when something arrived on it that
  // the socket has not read (bytes, a close_notify, the end of the stream).
  // A TLS record without data (a late session ticket) is read and does
  // not count. Not the library's peek, which waits for bytes.
  bool closedOrHoldingBytes();

  // Opens a new connection: what TLS refused on the last one is forgotten.
  void open() override;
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
  // Runs one write of the library as duringHandshake does; when it fails
  // after the handshake, but not for a wait, reads what arrived first.
  template <typename Call>
  auto whileWriting(Call call);
  // Reads what the server sent and no read took, without waiting and at
  // most kBytesReadAfterAFailedWrite bytes of data, until a fatal alert
  // among it is kept as the refusal: a connection whose write failed is
  // lost, and the alert that came before its end says why.
  void readWhatArrived();
  void prepareHandshake();
  // Why the handshake that ended with e failed, when no refusal of the
  // certificate explains it.
  TlsRefusal handshakeRefusal(const apache::thrift::transport::TTransportException& e) const;
  // Keeps refusal unless an earlier one explains the failure already.
  void refuse(TlsRefusal refusal);
  // OpenSSL's report of what happens on the connection's SSL object: an
  // alert the server sent, the end of a handshake.
  static void noteTlsEvent(const SSL* ssl, int where, int value);
  // OpenSSL's report of each certificate it verified: keeps what it
  // refused of the first it refused, and changes nothing of the verdict.
  static int noteVerification(int verified, X509_STORE_CTX* store);

  bool verifyServer_ = false;
  // Whether the handshake failed on bytes that are not TLS.
  bool answeredWithoutTls_ = false;
  // The first refusal found: a refused certificate is found within the
  // handshake, before the handshake fails for it.
  std::optional<TlsRefusal> refusal_;
};
