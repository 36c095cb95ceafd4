// Turns one HTTP request into the server's answer: the CLI service on
// "/thrift/cli/v1/binary" (multiplexed as "cli"), the admin service on
// "/thrift/binary" (as "vx"), 404 for any other path. Each request is
// recorded, and the misbehaviour plan decides whether it is answered at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "testserver/server_state.h"

namespace testserver {

extern const char* const kCliPath;
extern const char* const kAdminPath;

struct HttpRequest {
  int connection = 0;
  std::string verb;    // "POST"
  std::string target;  // "/thrift/binary"
  std::string host;
  std::string body;
};

// A response the server writes: its status, type and body, how it is
// framed beyond them, and how its bytes go out.
struct HttpResponse {
  unsigned status = 200;
  std::string reason;  // the reason phrase; empty: the status's standard one
  std::string contentType = "application/x-thrift";
  std::string body;

  // How it is framed beyond its status, type and length:
  std::string interim;  // interim replies, as bytes, sent before it
  std::vector<std::pair<std::string, std::string>> extraFields;  // more header fields
  unsigned version = 0;   // 10 or 11; 0 answers in the request's version
  bool keepAlive = true;  // false: the response ends the connection, as it says
  // Bytes sent right after the response, before any further request: what
  // no request asked for.
  std::string unasked;
  // True: the socket is closed after the response, which does not say so.
  bool closeAfter = false;

  // How its bytes go out:
  // at once;
  struct AtOnce {};
  // `bytes` at a time, one step every `interval`: all of them, or the body
  // after the headers at once;
  struct Trickle {
    bool headersAtOnce = false;
    std::size_t bytes = 1;
    std::chrono::milliseconds interval{0};
  };
  // in chunked encoding, at once: chunks of firstSizes in turn, then of
  // `bytes`; each chunk line but the last with `extension`, and the
  // trailer lines (each ending in CRLF) after the last chunk.
  struct Chunks {
    std::vector<std::size_t> firstSizes;
    std::size_t bytes = 1;
    std::string extension;
    std::string trailers;
  };
  std::variant<AtOnce, Trickle, Chunks> delivery;

  // A response of `status` whose body is `text`, as text/plain.
  static HttpResponse plainText(unsigned status, std::string text);
};

// A kept reply, sent as the body of a 200 response as it is, shared rather
// than copied.
struct PreparedReply {
  std::shared_ptr<const std::string> body;
};

// Bytes sent in place of a response; then the connection waits as if more
// were to come.
struct RawBytes {
  std::string bytes;
};

// The request is never answered: the connection is kept open and never
// read again.
struct StaySilent {};

// The connection is closed without a reply.
struct DropConnection {};

// What the server does with a request.
using HttpAnswer = std::variant<HttpResponse, PreparedReply, RawBytes, StaySilent, DropConnection>;

class RequestDispatcher {
 public:
  explicit RequestDispatcher(ServerState& state) : state_(state) {}
  HttpAnswer dispatch(const HttpRequest& request);

 private:
  ServerState& state_;
};

}  // namespace testserver
