// The failure of a call whose reply came with a final status other than
// 200. It reads as THttpClient words it, "Bad Status: HTTP/1.1", followed
// by the status code and reason phrase as received ("Bad Status: HTTP/1.1
// 504 Gateway Time-out"), and keeps the code and the phrase for whoever
// words the failure for the user.
#pragma once

#include <string>

#include <thrift/transport/TTransportException.h>

class HttpStatusError : public apache::thrift::transport::TTransportException {
 public:
  // version is HTTP's major and minor digit, 11 for HTTP/1.1.
  HttpStatusError(unsigned version, unsigned status, const std::string& reason)
      : TTransportException("Bad Status: HTTP/" + std::to_string(version / 10) + "." +
                            std::to_string(version % 10) + " " + std::to_string(status) +
                            (reason.empty() ? "" : " " + reason)),
        status_(status),
        reason_(reason) {}

  unsigned status() const { return status_; }
  // The reason phrase as received, "Bad Gateway"; "" without one.
  const std::string& reason() const { return reason_; }

 private:
  unsigned status_;
  std::string reason_;
};
