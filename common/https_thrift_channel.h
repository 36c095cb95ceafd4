// The transport stack through which a connection calls one Thrift service
// over HTTPS, built the same way for both connections:
//
//   VerifyingSSLSocket (time limits) <- THttpClient(Host text, path)
//     <- capped TBinaryProtocol <- TMultiplexedProtocol(service name)
//     <- ReplyCheckingProtocol <- the service client
//
// build sets the factory's certificate checks and makes the stack without
// opening anything; the connection keeps the parts it needs, creates its
// client on protocol() and opens transport(). After a failure the channel
// says whether, and why, the server's certificate was refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/THttpClient.h>

#include "common/peer_verification.h"
#include "common/verifying_ssl_socket.h"
#include "common/verifying_ssl_socket_factory.h"

// Where a service is reached and how its requests are addressed.
struct HttpsServiceAddress {
  std::string server;   // dialled (TCP and TLS)
  uint16_t port = 0;
  std::string host;     // sent in the Host header of every request
  std::string path;     // the HTTP path every request is POSTed to
  std::string service;  // the multiplexed service name of every call
};

class HttpsThriftChannel {
 public:
  // Makes factory check the server as verification says and builds the
  // stack to address on one of its sockets, replacing any earlier one.
  // Throws what fails: TrustAnchorError (kept for peerVerificationFailure)
  // when the trusted certificates cannot be loaded, the library's
  // exceptions otherwise.
  void build(VerifyingSSLSocketFactoryBase& factory, const PeerVerification& verification,
             const HttpsServiceAddress& address);

  // The HTTP transport over the socket: open it to connect.
  const std::shared_ptr<apache::thrift::transport::THttpClient>& transport() const {
    return transport_;
  }
  // The protocol for the service client, for both directions.
  const std::shared_ptr<apache::thrift::protocol::TProtocol>& protocol() const {
    return protocol_;
  }

  // Why the server or its certificate was refused when build, or the first
  // call on the stack, failed on certificate verification; "" otherwise.
  std::string peerVerificationFailure() const;
  // Why the first call's TLS handshake failed when not for the certificate.
  std::string handshakeFailure() const { return socket_ ? socket_->handshakeFailure() : ""; }

 private:
  std::shared_ptr<VerifyingSSLSocket> socket_;
  std::shared_ptr<apache::thrift::transport::THttpClient> transport_;
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
  std::string trustAnchorFailure_;
};
