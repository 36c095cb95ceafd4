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

struct HttpAnswer {
  enum class Action { Respond, RespondThenClose, DropConnection, StaySilent };
  Action action = Action::Respond;
  unsigned status = 200;
  std::string reason;  // the reason phrase; empty: the status's standard one
  std::string contentType = "application/x-thrift";
  std::string body;
  // A kept reply to send instead of body, shared rather than copied.
  std::shared_ptr<const std::string> preparedBody;

  // How a response goes out.
  enum class Delivery {
    Whole,        // at once
    DripHeaders,  // all of it dripBytes at a time, one step every dripInterval
    DripBody,     // the headers at once, then the body dripping
    Chunked,      // chunked encoding, in chunks of dripBytes
    Raw,          // the bytes of raw instead of a response; then nothing more
  };
  Delivery delivery = Delivery::Whole;
  std::size_t dripBytes = 1;
  std::chrono::milliseconds dripInterval{0};
  // Chunked: the sizes of the first chunks in turn; dripBytes after them.
  std::vector<std::size_t> chunkSizes;
  // Chunked: the extensions of each chunk line but the last, and the
  // trailer lines (each ending in CRLF) after the last chunk.
  std::string chunkExtension;
  std::string trailers;
  std::string raw;

  // How a response is framed beyond its status, type and length:
  std::string interim;  // interim replies, as bytes, sent before it
  std::vector<std::pair<std::string, std::string>> extraFields;  // more header fields
  unsigned version = 0;   // 10 or 11; 0 answers in the request's version
  bool keepAlive = true;  // false: the response ends the connection, as it says
  // Bytes sent right after the response, before any further request: what
  // no request asked for.
  std::string unasked;

  // A response of `status` whose body is `text`, as text/plain.
  static HttpAnswer plainText(unsigned status, std::string text);
};

class RequestDispatcher {
 public:
  explicit RequestDispatcher(ServerState& state) : state_(state) {}
  HttpAnswer dispatch(const HttpRequest& request);

 private:
  ServerState& state_;
};

}  // namespace testserver
