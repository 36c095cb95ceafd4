// The failure of a call whose reply body is not a Thrift message: empty, or
// not starting as the binary protocol starts one (its version word), as a
// front-end's maintenance page, a login portal or a location routed to
// another application answers. It keeps what the reply was, for whoever
// words the failure: empty, or the Content-Type it came with where that is
// not Thrift's.
#pragma once

#include <string>
#include <utility>

#include <thrift/protocol/TProtocolException.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

class NotThriftReply : public apache::thrift::protocol::TProtocolException {
 public:
  // An empty body.
  static NotThriftReply empty() { return NotThriftReply(true, ""); }
  // A body that is no Thrift message, which came with contentType (the
  // field's value, "" without one).
  static NotThriftReply withContentType(const std::string& contentType) {
    return NotThriftReply(false, namedType(contentType));
  }

  bool isEmpty() const { return empty_; }
  // The media type of the reply's Content-Type, parameters left out, where
  // it is not application/x-thrift; "" where it is, or there is none.
  const std::string& contentType() const { return contentType_; }

 private:
  NotThriftReply(bool empty, std::string contentType)
      : TProtocolException(INVALID_DATA, empty ? "empty reply"
                                         : contentType.empty()
                                             ? "not a Thrift message"
                                             : "not a Thrift message: Content-Type " + contentType),
        empty_(empty),
        contentType_(std::move(contentType)) {}

  // The media type of a Content-Type value, where it is not Thrift's.
  static std::string namedType(const std::string& value) {
    const std::string type =
        boost::algorithm::trim_copy_if(value.substr(0, value.find(';')), boost::is_any_of(" \t"));
    return boost::algorithm::iequals(type, "application/x-thrift") ? "" : type;
  }

  bool empty_;
  std::string contentType_;
};
