// The failure of a call whose reply body is not a Thrift message: empty, or
// not starting with the version word that the binary protocol writes, as a
// front-end's maintenance page, a login portal or a location routed to
// another application answers. It says which of the two the body was; the
// reply's media type is the HTTP client's to tell
// (StreamingHttpClient::mediaType), and the words are the failure words'.
#pragma once

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>

class NotThriftReply : public apache::thrift::protocol::TProtocolException {
 public:
  enum class Body {
    kEmpty,        // no byte at all
    kNotAMessage,  // bytes that do not start with the version word
  };

  explicit NotThriftReply(Body body) : TProtocolException(INVALID_DATA), body(body) {}

  Body body;
};
