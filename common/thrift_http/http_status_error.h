// The failure of a call whose reply came with a final status other than
// 200. It carries the status as received, and the words of the page that
// came with it (error_page_words.h), for whoever words the failure for the
// user (failure_words.h); it holds no sentence of its own.
#pragma once

#include <string>
#include <utility>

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
  // What the page that came with the status says of why; "" when it says
  // nothing that was read.
  const std::string& pageWords() const { return pageWords_; }
  void setPageWords(std::string words) { pageWords_ = std::move(words); }

 private:
  unsigned version_;
  unsigned status_;
  std::string reason_;
  std::string pageWords_;
};
