// The failure of a call whose reply came with a final status other than
// 200. It reads as THttpClient words it, "Bad Status: HTTP/1.1", followed
// by the status code and reason phrase as received ("Bad Status: HTTP/1.1
// 504 Gateway Time-out"), and keeps the code and reason for whoever words
// the failure for the user.
#pragma once

#include <string>

#include <thrift/transport/TTransportException.h>

class HttpStatusError : public apache::thrift::transport::TTransportException {
 public:
  // version is HTTP's major and minor digit, 11 for HTTP/1.1.
  HttpStatusError(unsigned version, unsigned status, const std::string& reason)
      : TTransportException("Bad Status: HTTP/" + std::to_string(version / 10) + "." +
                            std::to_string(version % 10) + " " + statusText(status, reason)),
        status_(status),
        text_(statusText(status, reason)) {}

  unsigned status() const { return status_; }
  // The code and reason, "502 Bad Gateway"; the code alone without a reason.
  const std::string& statusText() const { return text_; }

 private:
  static std::string statusText(unsigned status, const std::string& reason) {
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
  }

  unsigned status_;
  std::string text_;
};
