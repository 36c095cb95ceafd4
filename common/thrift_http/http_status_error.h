// The failure of a call whose reply came with a final status other than
// 200. It carries the status as received, for whoever words the failure
// for the user (failure_words.h); it holds no sentence of its own.
#pragma once

#include <string>

#include <thrift/transport/TTransportException.h>

class HttpStatusError : public apache::thrift::transport::TTransportException {
 public:
  // version is HTTP's major and minor digit, 11 for HTTP/1.1.
  HttpStatusError(unsigned version, unsigned status, std::string reason)
      : TTransportException(TTransportException::UNKNOWN),
        version_(version),
        status_(status),
        reason_(std::move(reason)) {}

  unsigned version() const { return version_; }
  unsigned status() const { return status_; }
  // The reason phrase as received, "Bad Gateway"; "" without one.
  const std::string& reason() const { return reason_; }

 private:
  unsigned version_;
  unsigned status_;
  std::string reason_;
};
