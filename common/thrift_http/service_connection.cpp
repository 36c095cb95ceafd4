/*
 * Records where a connection is aimed and why its connect or last call failed. connect aims before
 * open, so a failure that open keeps names this server. startCall clears the last failure before
 * each call. noteCallException sorts what a call threw into a CallFailure, and keep stamps it with
 * the server and port.
 */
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

void ServiceConnection::startCall() {
  channel.startCall();
  keep(CallFailure());
}

void ServiceConnection::noteCallException(std::exception_ptr thrown) {
  try {
    // Rethrown so the catch clauses can tell its type: Unauthorized is tested before the
    // catch-all, which lets the channel word the same exception.
    std::rethrow_exception(thrown);
  } catch (const kelvora::thrift::common::Unauthorized&) {
    noteFailure(CallFailure::Unauthorized{});
  } catch (...) {
    keep(channel.callFailure(thrown));
  }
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
