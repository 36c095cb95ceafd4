#include "common/thrift_http/reply_line_scanner.h"

#include "common/thrift_http/reply_fault_error.h"

namespace {

[[noreturn]] void badLineEnding() {
  throw ReplyFramingError(reply_fault::BadLineEnding{});
}

}  // namespace

uint32_t ReplyLineScanner::headerEnd(const uint8_t* unparsed, uint32_t size) {
  // The bytes start a line; an empty line ends the header.
  while (const uint32_t lineEnd = nextLineEnd(unparsed, size)) {
    if (lineEnd >= 4 && unparsed[lineEnd - 3] == '\n') {
      return lineEnd;
    }
  }
  return 0;
}

ReplyLineScanner::ChunkFraming ReplyLineScanner::chunkFraming(const uint8_t* unparsed,
                                                              uint32_t size) {
  using Kind = ChunkFraming::Kind;
  // After a chunk's data, the bytes start with the line end that ends it.
  // Anything there but a carriage return or a line feed the parser refuses
  // at its first look, before it searches for the chunk line's end; so it
  // is handed over as it is, and nothing after it is searched.
  if (afterChunkData_ && size > 0 && unparsed[0] != '\r' && unparsed[0] != '\n') {
    return {Kind::kUnsearched, size};
  }
  // Then a chunk line: it ends at the first line end after the data's. In
  // the trailers, an empty line ends them.
  while (const uint32_t lineEnd = nextLineEnd(unparsed, size)) {
    if (inTrailers_) {
      if (unparsed[lineEnd - 3] == '\n') {
        return {Kind::kTrailers, lineEnd};
      }
    } else if (lineEnd > chunkLineStart()) {
      return {Kind::kChunkLine, lineEnd};
    }
  }
  // The parser waits for the end of a chunk line however much of it it
  // has; it takes the trailers whole.
  return {Kind::kArriving, inTrailers_ ? 0 : size};
}

uint32_t ReplyLineScanner::nextLineEnd(const uint8_t* unparsed, uint32_t size) {
  const uint8_t* end = unparsed + size;
  for (const uint8_t* at = unparsed + std::min(scanned_, size); at != end; ++at) {
    if (*at == '\n') {
      badLineEnding();
    }
    if (*at == '\r') {
      if (at + 1 == end) {
        // Its line feed may still come.
        scanned_ = static_cast<uint32_t>(at - unparsed);
        return 0;
      }
      if (at[1] != '\n') {
        badLineEnding();
      }
      scanned_ = static_cast<uint32_t>(at + 2 - unparsed);
      return scanned_;
    }
  }
  scanned_ = size;
  return 0;
}
