#include "common/thrift_http/service_connection.h"

#include <thrift/transport/TTransportException.h>

using apache::thrift::transport::TTransportException;

bool ServiceConnection::answeredCapabilityCall(const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const TTransportException& e) {
    unanswered = e.getType() == TTransportException::TIMED_OUT;
  } catch (...) {
  }
  return false;
}
