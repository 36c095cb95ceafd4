// The bytes of HTTP replies for the tests of the reply path: a 200 reply's
// status line and type, then a body under its Content-Length, or chunks
// (written out by the test, last chunk included) under chunked.
#pragma once

#include <string>

namespace http_reply_bytes {

inline const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n";

inline std::string withLength(const std::string& body) {
  return kHead + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string chunked(const std::string& chunks) {
  return kHead + "Transfer-Encoding: chunked\r\n\r\n" + chunks;
}

}  // namespace http_reply_bytes
