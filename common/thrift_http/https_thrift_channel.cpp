#include "common/thrift_http/https_thrift_channel.h"

#include <thrift/protocol/TMultiplexedProtocol.h>

#include "common/thrift_http/capped_binary_protocol.h"
#include "common/thrift_http/low_speed_limit_transport.h"
#include "common/thrift_http/reply_checking_protocol.h"
#include "common/thrift_http/reply_reading_protocol.h"
#include "common/thrift_http/streaming_http_client.h"

using apache::thrift::protocol::TMultiplexedProtocol;

void HttpsThriftChannel::build(const PeerVerification& verification,
                               const HttpsServiceAddress& address, const TimeLimits& limits) {
  try {
    factory_->setPeerVerification(verification);
  } catch (const TrustAnchorError& e) {
    trustAnchorFailure_ = e.what();
    throw;
  }
  socket_ = std::static_pointer_cast<VerifyingSSLSocket>(
      factory_->createSocket(address.server, address.port));
  compose(std::make_shared<LowSpeedLimitTransport>(socket_, limits), address);
}

void HttpsThriftChannel::compose(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                                 const HttpsServiceAddress& address) {
  auto http = std::make_shared<StreamingHttpClient>(std::move(bytes), address.host, address.path,
                                                    kMaxReplyBodyBytes);
  auto calls = std::make_shared<ReplyCheckingProtocol>(
      std::make_shared<TMultiplexedProtocol>(makeCappedBinaryProtocol(http), address.service));
  transport_ = http;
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
  trustAnchorFailure_.clear();
  openFailure_ = CallFailure();
}

void HttpsThriftChannel::noteOpenFailure(std::exception_ptr error) {
  openFailure_ = connectFailureOf(error);
  if (!trustAnchorFailure_.empty()) {
    openFailure_.kind = CallFailure::Kind::kCertificateRefused;
    openFailure_.detail = trustAnchorFailure_;
  }
}

void HttpsThriftChannel::startCall() {
  if (transport_) {
    transport_->forgetRequest();
  }
}

CallFailure HttpsThriftChannel::callFailure(std::exception_ptr error) const {
  RequestState state;
  if (transport_) {
    state.progress = transport_->requestProgress();
    state.connectionEnded = transport_->connectionEnded();
  }
  if (socket_) {
    state.handshakeCompleted = socket_->handshakeCompleted();
  }
  state.certificateRefusal = peerVerificationFailure();
  state.handshakeFailure = handshakeFailure();
  return callFailureOf(error, state);
}

std::string HttpsThriftChannel::peerVerificationFailure() const {
  if (!trustAnchorFailure_.empty()) {
    return trustAnchorFailure_;
  }
  return socket_ ? socket_->peerVerificationFailure() : "";
}
