// Fuzz target: the page that comes with a status but 200, read by the CLI
// connection for its words (error_page_words.h) and worded as the programs
// word the failure. The page is framed two ways, with a Content-Length and
// chunked; both must give the same outcome (the failure's words included),
// however the bytes arrive. The words themselves must be one line of text
// without blanks at its ends or two in a row, never longer than the page.
//
// Input: byte 0 picks, with bits 0 and 1, the page's media type (text/html,
// text/plain, application/xhtml+xml, application/json); with bit 2 the
// status (403, a front-end's refusal, or 404); with bits 4 to 7 the size of
// the chunks of the chunked framing (one chunk for 0, else 1 to 15 bytes
// times 97). The rest is the page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/thrift_http/error_page_words.h"
#include "fuzz/cli_session.h"
#include "fuzz/reply_harness.h"

namespace {

const char* const kMediaTypes[] = {"text/html", "text/plain", "application/xhtml+xml",
                                   "application/json"};

std::string header(bool refusal, const char* mediaType) {
  return std::string(refusal ? "HTTP/1.1 403 Forbidden\r\n" : "HTTP/1.1 404 Not Found\r\n") +
         "Content-Type: " + mediaType + "; charset=utf-8\r\n";
}

std::string chunked(const std::string& body, std::size_t chunkBytes) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += chunkBytes) {
    const std::size_t size = std::min(chunkBytes, body.size() - at);
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    out += line + body.substr(at, size) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// The words' own properties, whatever the page.
void checkWords(const std::string& mediaType, const std::string& body, bool bodyEnded) {
  const std::string words = errorPageWords(mediaType, body, bodyEnded);
  const bool oneLine = words.find_first_of("\t\n\r\f\v") == std::string::npos;
  const bool trimmed = words.empty() || (words.front() != ' ' && words.back() != ' ');
  if (!oneLine || !trimmed || words.find("  ") != std::string::npos || words.size() > body.size()) {
    std::fprintf(stderr, "*** Property broken: the words of a page are one trimmed line\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const char* mediaType = kMediaTypes[data[0] & 0x03];
  const bool refusal = (data[0] & 0x04) != 0;
  const std::size_t chunkBytes = (data[0] >> 4) * 97u;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  checkWords(mediaType, body, true);
  checkWords(mediaType, body, false);

  const std::string head = header(refusal, mediaType);
  const ScriptedTransport::Exchanges lengthFramed{
      head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
  const ScriptedTransport::Exchanges chunkFramed{
      head + "Transfer-Encoding: chunked\r\n\r\n" +
      chunked(body, chunkBytes == 0 ? std::max<std::size_t>(body.size(), 1) : chunkBytes)};
  const reply_harness::Session session = [](auto bytes) {
    return runCliSession(std::move(bytes), 0, false);
  };
  reply_harness::expectSameOutcome("Content-Length and chunked framing give the same words",
                                   reply_harness::playEveryWay({lengthFramed}, session),
                                   reply_harness::playEveryWay({chunkFramed}, session));
  return 0;
}
