// The transport stack through which a connection calls one Thrift service
// over HTTPS, built the same way for both connections:
//
//   VerifyingSSLSocket <- LowSpeedLimitTransport (time limits)
//     <- StreamingHttpClient(Host text, path, body cap)
//     writing: <- capped TBinaryProtocol <- TMultiplexedProtocol(service name)
//              <- ReplyCheckingProtocol (learns each call) <- the service client
//     reading: <- ReplyReadingProtocol (checks each reply against the call)
//              <- the service client
//
// Reading goes straight from the HTTP transport's buffer into the generated
// code, with no decorator on the way; the multiplexing and the reply check
// stand only on the writing side and at the reply header.
//
// build sets the factory's certificate checks and makes the stack without
// opening anything; the connection keeps the parts it needs, creates its
// client on inputProtocol() and outputProtocol() and opens transport().
// After a failure the channel says whether, and why, the server's
// certificate was refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/THttpClient.h>

#include "common/peer_verification.h"
#include "common/socket_timeouts.h"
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
  // stack to address on one of its sockets, replacing any earlier one, with
  // the given time limits (the programs keep the defaults). Throws what
  // fails: TrustAnchorError (kept for peerVerificationFailure) when the
  // trusted certificates cannot be loaded, the library's exceptions
  // otherwise.
  void build(VerifyingSSLSocketFactoryBase& factory, const PeerVerification& verification,
             const HttpsServiceAddress& address, const TimeLimits& limits = TimeLimits());

  // The HTTP transport over the socket: open it to connect.
  const std::shared_ptr<apache::thrift::transport::THttpClient>& transport() const {
    return transport_;
  }
  // The protocols for the service client: it reads replies from the input
  // protocol and writes calls to the output protocol.
  const std::shared_ptr<apache::thrift::protocol::TProtocol>& inputProtocol() const {
    return input_;
  }
  const std::shared_ptr<apache::thrift::protocol::TProtocol>& outputProtocol() const {
    return output_;
  }

  // Why the server or its certificate was refused when build, or the first
  // call on the stack, failed on certificate verification; "" otherwise.
  std::string peerVerificationFailure() const;
  // Why the first call's TLS handshake failed when not for the certificate.
  std::string handshakeFailure() const { return socket_ ? socket_->handshakeFailure() : ""; }

 private:
  std::shared_ptr<VerifyingSSLSocket> socket_;
  std::shared_ptr<apache::thrift::transport::THttpClient> transport_;
  std::shared_ptr<apache::thrift::protocol::TProtocol> input_;
  std::shared_ptr<apache::thrift::protocol::TProtocol> output_;
  std::string trustAnchorFailure_;
};
