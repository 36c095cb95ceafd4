/*
 * Builds the layered Thrift channel to an HTTPS service: a verifying TLS socket with client
 * timeouts, an HTTP client transport, a capped binary protocol multiplexed under the service name,
 * and a reply-checking protocol on top. build first resets the channel, so nothing of an earlier
 * build remains. peerVerificationFailure reports a trust anchor failure before any socket failure.
 */
#include "common/https_thrift_channel.h"

#include <thrift/protocol/TMultiplexedProtocol.h>

#include "common/capped_binary_protocol.h"
#include "common/reply_checking_protocol.h"
#include "common/socket_timeouts.h"

using apache::thrift::protocol::TMultiplexedProtocol;
using apache::thrift::transport::THttpClient;

void HttpsThriftChannel::build(VerifyingSSLSocketFactoryBase& factory,
                               const PeerVerification& verification,
                               const HttpsServiceAddress& address) {
  *this = HttpsThriftChannel();
  // On a trust anchor error the reason is kept and rethrown before any socket exists.
  try {
    factory.setPeerVerification(verification);
  } catch (const TrustAnchorError& e) {
    trustAnchorFailure_ = e.what();
    throw;
  }
  socket_ = std::static_pointer_cast<VerifyingSSLSocket>(
      factory.createSocket(address.server, address.port));
  applyClientTimeouts(*socket_);
  transport_ = std::make_shared<THttpClient>(socket_, address.host, address.path);
  auto multiplexed = std::make_shared<TMultiplexedProtocol>(makeCappedBinaryProtocol(transport_),
                                                            address.service);
  protocol_ = std::make_shared<ReplyCheckingProtocol>(multiplexed);
}

std::string HttpsThriftChannel::peerVerificationFailure() const {
  if (!trustAnchorFailure_.empty()) {
    return trustAnchorFailure_;
  }
  // Empty when no socket was created and no trust anchor failed.
  return socket_ ? socket_->peerVerificationFailure() : "";
}
