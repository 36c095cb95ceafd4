#include "common/thrift_http/service_connection.h"

#include "common_types.h"

bool ServiceConnection::connect(const std::string& server, uint16_t port,
                                const PeerVerification& verification, const TimeLimits& limits) {
  aimAt(server, port);
  return open(server, port, verification, limits);
}

void ServiceConnection::aimAt(const std::string& server, uint16_t port) {
  server_ = server;
  port_ = port;
  keep(CallFailure());
}

bool ServiceConnection::answered(const std::function<void()>& call) {
  channel.startCall();
  keep(CallFailure());
  try {
    call();
    return true;
  } catch (const kelvora::thrift::common::Unauthorized&) {
    noteFailure(CallFailure::Unauthorized{});
  } catch (...) {
    keep(channel.callFailure(std::current_exception()));
  }
  return false;
}

void ServiceConnection::noteFailure(CallFailure::Kind kind) {
  CallFailure failure(std::move(kind));
  // The server read the request and answered.
  failure.requestSent = true;
  keep(std::move(failure));
}

void ServiceConnection::keep(CallFailure failure) {
  failure.server = server_;
  failure.port = port_;
  failure_ = std::move(failure);
}
