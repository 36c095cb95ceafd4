#include "common/thrift_http/service_connection.h"

#include <thrift/transport/TTransportException.h>

#include "common/thrift_http/http_status_error.h"

using apache::thrift::transport::TTransportException;

bool ServiceConnection::answeredCapabilityCall(const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const HttpStatusError& e) {
    if (e.status() / 100 == 5) {
      serverError = e.statusText();
    }
  } catch (const TTransportException& e) {
    unanswered = e.getType() == TTransportException::TIMED_OUT;
  } catch (...) {
  }
  return false;
}
