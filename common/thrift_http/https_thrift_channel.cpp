/*
 * Builds and tears down the channel's stack, and turns a thrown exception into a CallFailure.
 * build sets the verification on the factory before creating the socket, then compose stacks HTTP
 * and the protocols over the bytes. The writing side's CallRecordingProtocol and the reading
 * side's ReplyReadingProtocol share one call record, so each reply is judged against the call just
 * written. callFailure takes the request's progress from the HTTP client, and the handshake and
 * the refusal from the socket.
 */
#include "common/thrift_http/https_thrift_channel.h"

#include <thrift/protocol/TMultiplexedProtocol.h>

#include "common/thrift_http/call_recording_protocol.h"
#include "common/thrift_http/capped_binary_protocol.h"
#include "common/thrift_http/low_speed_limit_transport.h"
#include "common/thrift_http/reply_reading_protocol.h"
#include "common/thrift_http/streaming_http_client.h"

using apache::thrift::protocol::TMultiplexedProtocol;

void HttpsThriftChannel::build(const PeerVerification& verification,
                               const HttpsServiceAddress& address, const TimeLimits& limits) {
  // Set first, so that the socket created next checks the server as verification says.
  factory_->setPeerVerification(verification);
  socket_ = std::static_pointer_cast<VerifyingSSLSocket>(
      factory_->createSocket(address.server, address.port));
  compose(std::make_shared<LowSpeedLimitTransport>(socket_, limits), address);
}

void HttpsThriftChannel::compose(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                                 const HttpsServiceAddress& address) {
  auto http = std::make_shared<StreamingHttpClient>(std::move(bytes), address.host, address.path,
                                                    ReplyFraming::kMaxBodyBytes);
  auto calls = std::make_shared<CallRecordingProtocol>(
      std::make_shared<TMultiplexedProtocol>(makeCappedBinaryProtocol(http), address.service));
  transport_ = http;
  // This is the record that calls fills as each call is written, and the one each reply is checked
  // against.
  input_ = std::make_shared<ReplyReadingProtocol>(http, calls->record());
  output_ = calls;
}

void HttpsThriftChannel::close() {
  if (transport_) {
    try {
      transport_->close();
    } catch (...) {
    }
  }
  input_.reset();
  output_.reset();
  transport_.reset();
  socket_.reset();
  factory_.reset();
  // Resetting to a default CallFailure means openFailure reports nothing left over from an earlier
  // open.
  openFailure_ = CallFailure();
}

void HttpsThriftChannel::classifyOpenFailure(std::exception_ptr error) {
  // Before the connection opens, TLS has refused nothing.
  RequestState opening;
  opening.progress = RequestProgress::kConnecting;
  openFailure_ = callFailureOf(error, opening);
}

void HttpsThriftChannel::startCall() {
  if (transport_) {
    transport_->forgetRequest();
  }
}

CallFailure HttpsThriftChannel::callFailure(std::exception_ptr error) const {
  RequestState state;
  // With no stack the state keeps its defaults, so the failure is judged from the exception alone.
  if (transport_) {
    state.progress = transport_->requestProgress();
    state.connectionEnded = transport_->connectionEnded();
    state.mediaType = transport_->mediaType();
  }
  if (socket_) {
    state.handshakeCompleted = socket_->handshakeCompleted();
    state.tls = socket_->refusal();
  }
  return callFailureOf(error, state);
}
