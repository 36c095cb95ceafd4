#include "common/thrift_http/service_connection.h"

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
  startCall();
  try {
    call();
    return true;
  } catch (...) {
    noteCallFailure(std::current_exception());
  }
  return false;
}

void ServiceConnection::startCall() {
  channel.startCall();
  keep(CallFailure());
}

void ServiceConnection::noteCallFailure(std::exception_ptr error) {
  keep(channel.callFailure(error));
}

void ServiceConnection::noteFailure(CallFailure::Kind kind, std::string detail, bool requestSent) {
  CallFailure failure;
  failure.kind = kind;
  failure.detail = std::move(detail);
  failure.requestSent = requestSent;
  keep(std::move(failure));
}

void ServiceConnection::keep(CallFailure failure) {
  failure.server = server_;
  failure.port = port_;
  failure_ = std::move(failure);
}
