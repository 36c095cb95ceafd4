// The client-side TLS socket of both connections: the Thrift library's
// TSSLSocket whose post-handshake authorize step depends on whether the
// server is verified.
//
// Without an access manager (verification off) authorize does nothing: any
// certificate, or none, is accepted. With one (handed on by a
// VerifyingSSLSocketFactory that verifies) it is the library's authorize,
// which checks that the certificate names the dialled host; a refusal is
// kept so that peerVerificationFailure can say why.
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

  // Why the server was refused by certificate verification; "" when it was
  // not refused for that (or verification is off).
  std::string peerVerificationFailure() const;

 protected:
  // With an access manager: the library's authorize. Without one: nothing.
  void authorize() override;

 private:
  std::string hostCheckFailure_;
};
