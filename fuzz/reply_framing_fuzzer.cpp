// Fuzz target: one reply body framed two ways, with a Content-Length and
// chunked, read by the CLI connection; both must give the same outcome,
// unless the chunked framing goes past its bounds: then the outcome is that
// of a server that sends nothing for that reply.
//
// Input: byte 0 picks the call with its low 6 bits modulo 13, in the order
// of cli_reply_fuzzer (with its high bit, a getVersion reply, framed the
// same way, goes first on the same kept-alive connection, and the call's
// reply is sent once its request is written; bit 6 makes the bare line
// endings of byte 1 bare CRs in place of bare LFs); byte 1 holds the
// layout: bit 0 puts an extension on every chunk line, bit 1 a trailer
// after the last chunk, bit 2 pads every extension and the trailers with
// 4,000 bytes more, bit 3 ends the last chunk line and the lines after it
// in a bare LF (or CR), bits 4 to 7 the number n of chunk sizes that
// follow; n bytes of chunk sizes (each byte plus one, taken in turn; with
// none, one chunk holds the body); the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixCLIService.h"
#include "fuzz/cli_session.h"
#include "fuzz/reply_harness.h"

namespace {

struct ChunkLayout {
  bool extensions = false;
  bool trailer = false;
  bool padded = false;
  bool bareLineEnds = false;
  bool bareCarriageReturns = false;  // the bare line ends: CR, not LF
  std::vector<uint32_t> sizes;       // taken in turn; empty: one chunk
};

// What a reply may spend on chunk extensions and trailers together.
constexpr std::size_t kFramingAllowance = 64 * 1024;

const std::string kStatusAndType =
    "HTTP/1.1 200 OK\r\nServer: VTRXtestServer\r\nContent-Type: application/x-thrift\r\n";

std::string withContentLength(const std::string& body) {
  return kStatusAndType + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A body framed chunked, and whether the client refuses that framing.
struct Chunked {
  std::string bytes;
  bool refused;
};

Chunked chunked(const std::string& body, const ChunkLayout& layout) {
  const std::string padding = layout.padded ? ";pad=" + std::string(3995, 'p') : "";
  const std::string extension = (layout.extensions ? ";fuzz=\"a b\"" : "") + padding;
  const std::string lastExtension = (layout.extensions ? ";last" : "") + padding;
  const std::string lineEnd = !layout.bareLineEnds         ? "\r\n"
                              : layout.bareCarriageReturns ? "\r"
                                                           : "\n";
  const std::string trailers =
      (layout.trailer ? "X-Checksum: none" + lineEnd : "") +
      (layout.padded ? "X-Padding: " + std::string(3987, 'p') + lineEnd : "");
  std::string out = kStatusAndType + "Transfer-Encoding: chunked\r\n\r\n";
  std::size_t overhead = lastExtension.size() + trailers.size();
  std::size_t at = 0;
  for (std::size_t i = 0; at < body.size(); ++i) {
    const std::size_t size =
        layout.sizes.empty()
            ? body.size()
            : std::min<std::size_t>(layout.sizes[i % layout.sizes.size()], body.size() - at);
    char line[32];
    std::snprintf(line, sizeof line, "%zx", size);
    out += line + extension + "\r\n" + body.substr(at, size) + "\r\n";
    overhead += extension.size();
    at += size;
  }
  out += "0" + lastExtension + lineEnd + trailers + lineEnd;
  return {out, layout.bareLineEnds || overhead > kFramingAllowance};
}

// The body of a good reply to getVersion: version 1, user management supported.
std::string versionReplyBody() {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  apache::thrift::protocol::TBinaryProtocol protocol(buffer);
  kelvora::thrift::cli::VersionInfo version;
  version.__set_version(1);
  version.__set_isLinuxUserManagmentSupported(true);
  kelvora::thrift::cli::VantorixCLIService_getVersion_result result;
  result.success = version;
  result.__isset.success = true;
  protocol.writeMessageBegin("getVersion", apache::thrift::protocol::T_REPLY, 0);
  result.write(&protocol);
  protocol.writeMessageEnd();
  return buffer->getBufferAsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const int call = (data[0] & 0x3f) % kCliCallCount;
  const bool versionFirst = (data[0] & 0x80) != 0;
  ChunkLayout layout;
  layout.extensions = (data[1] & 0x01) != 0;
  layout.trailer = (data[1] & 0x02) != 0;
  layout.padded = (data[1] & 0x04) != 0;
  layout.bareLineEnds = (data[1] & 0x08) != 0;
  layout.bareCarriageReturns = (data[0] & 0x40) != 0;
  std::size_t at = 2;
  for (int n = data[1] >> 4; n > 0 && at < size; --n) {
    layout.sizes.push_back(data[at++] + 1u);
  }
  const std::string body(reinterpret_cast<const char*>(data + at), size - at);
  static const std::string versionBody = versionReplyBody();

  // One connection; with versionFirst, the call's reply is the second
  // exchange on it. (The body may hold any bytes, so the exchanges are
  // given apart, not split at a marker.) A reply whose chunked framing the
  // client refuses fails as one that never comes.
  const Chunked callChunked = chunked(body, layout);
  ScriptedTransport::Exchanges lengthFramed{callChunked.refused ? "" : withContentLength(body)};
  ScriptedTransport::Exchanges chunkFramed{callChunked.bytes};
  if (versionFirst) {
    const Chunked versionChunked = chunked(versionBody, layout);
    lengthFramed.insert(lengthFramed.begin(),
                        versionChunked.refused ? "" : withContentLength(versionBody));
    chunkFramed.insert(chunkFramed.begin(), versionChunked.bytes);
  }
  // The two framings fail alike, not for the same words: a chunked framing
  // refused is a reply that never came.
  const reply_harness::Session session = [&](auto bytes) {
    return runCliSession(std::move(bytes), call, versionFirst, false);
  };
  reply_harness::expectSameOutcome("Content-Length and chunked framing give the same outcome",
                                   reply_harness::playEveryWay({lengthFramed}, session),
                                   reply_harness::playEveryWay({chunkFramed}, session));
  return 0;
}
