// The transport stack through which a connection calls one Thrift service
// over HTTPS, built the same way for both connections:
//
//   VerifyingSSLSocket <- LowSpeedLimitTransport (time limits)
//     <- StreamingHttpClient(Host text, path, body cap)
//     writing: <- capped TBinaryProtocol <- TMultiplexedProtocol(service name)
//              <- CallRecordingProtocol (records each call) <- the service client
//     reading: <- ReplyReadingProtocol (judges each reply against the call)
//              <- the service client
//
// Reading goes straight from the HTTP transport's buffer into the generated
// code, with no decorator on the way; the multiplexing and the reply check
// stand only on the writing side and at the reply header.
//
// The channel owns the whole stack and its socket factory: open builds it
// and connects, returning the service client; the channel closes the
// connection when it is destroyed. After a failure it says why, what TLS
// refused included (CallFailure). openOver builds the same stack from
// StreamingHttpClient up over a given transport instead of the socket and
// its time limits, so that tests and fuzzers can play a server's bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/THttpClient.h>

#include "common/thrift_http/call_failure.h"
#include "common/thrift_http/reply_reading_protocol.h"
#include "common/thrift_http/streaming_http_client.h"
#include "common/thrift_http/time_limits.h"
#include "common/tls/peer_verification.h"
#include "common/tls/verifying_ssl_socket.h"
#include "common/tls/verifying_ssl_socket_factory.h"

// Where a service is reached and how its requests are addressed.
struct HttpsServiceAddress {
  std::string server;  // dialled (TCP and TLS)
  uint16_t port = 0;
  std::string host;     // sent in the Host header of every request
  std::string path;     // the HTTP path every request is POSTed to
  std::string service;  // the multiplexed service name of every call
};

class HttpsThriftChannel {
 public:
  HttpsThriftChannel() = default;
  ~HttpsThriftChannel() { close(); }
  HttpsThriftChannel(const HttpsThriftChannel&) = delete;
  HttpsThriftChannel& operator=(const HttpsThriftChannel&) = delete;

  // Closes any earlier connection, creates a Factory (a
  // VerifyingSSLSocketFactory) that checks the server as verification says,
  // builds the stack to address on one of its sockets with the given time
  // limits (the programs keep the defaults) and opens the TCP connection.
  // Returns a Client (a generated service client) on the stack, or null
  // when any of it failed. The TLS handshake, and with it the certificate
  // check, happens with the first call.
  template <typename Factory, typename Client>
  std::shared_ptr<Client> open(const PeerVerification& verification,
                               const HttpsServiceAddress& address,
                               const TimeLimits& limits = TimeLimits()) {
    try {
      close();
      factory_ = std::make_shared<Factory>(apache::thrift::transport::SSLTLS);
      build(verification, address, limits);
      transport_->open();
      return std::make_shared<Client>(input_, output_);
    } catch (...) {
      classifyOpenFailure(std::current_exception());
      return nullptr;
    }
  }

  // As open, but over bytes in place of the verifying TLS socket and its
  // LowSpeedLimitTransport; everything above them is composed as open does.
  template <typename Client>
  std::shared_ptr<Client> openOver(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                                   const HttpsServiceAddress& address) {
    try {
      close();
      compose(std::move(bytes), address);
      transport_->open();
      return std::make_shared<Client>(input_, output_);
    } catch (...) {
      classifyOpenFailure(std::current_exception());
      return nullptr;
    }
  }

  // Closes the connection and lets the stack go; harmless when nothing was
  // opened. Errors while closing are swallowed: there is nothing to save.
  void close();

  // Why the last open failed (None after one that did not).
  const CallFailure& openFailure() const { return openFailure_; }
  // A call starts: what is known of the last request is forgotten.
  void startCall();
  // Why the call that threw error failed, from what the stack knows of its
  // request (see callFailureOf).
  CallFailure callFailure(std::exception_ptr error) const;

 private:
  // Makes the stack on a socket of factory_. Throws what fails: the
  // library's exceptions.
  void build(const PeerVerification& verification, const HttpsServiceAddress& address,
             const TimeLimits& limits);
  // Keeps why the open that threw error failed, as openFailure().
  void classifyOpenFailure(std::exception_ptr error);
  // Stacks HTTP, the protocols and the reply check on bytes.
  void compose(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
               const HttpsServiceAddress& address);

  std::shared_ptr<VerifyingSSLSocketFactoryBase> factory_;
  std::shared_ptr<VerifyingSSLSocket> socket_;
  std::shared_ptr<StreamingHttpClient> transport_;
  std::shared_ptr<ReplyReadingProtocol> input_;
  std::shared_ptr<apache::thrift::protocol::TProtocol> output_;
  CallFailure openFailure_;
};
