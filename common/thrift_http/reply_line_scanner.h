// Where the lines of an HTTP reply's framing end, in the bytes received and
// not yet handed to Boost.Beast's parser, so that the reply framing
// (reply_framing.h) hands the parser a header only whole, and the framing of
// a chunked body a line at a time.
//
// A header reaches the parser up to the empty line that ends it, so that it
// judges the same bytes however they arrive. The chunk framing reaches it a
// line at a time (a chunk line up to its end, the last one with the trailers
// up to the empty line after them), and a chunk's data in puts of its own,
// so that only framing is searched for line ends, never the body's bytes:
// the scanner looks at no byte past a chunk line, where the chunk's data
// starts.
//
// A line ends in CR LF: a line feed without a carriage return before it, or
// a carriage return followed by anything but a line feed, in the status
// line, a header line, a chunk line, a trailer line or the line end after a
// chunk's data, fails the read as soon as it arrives (a carriage return
// received last waits for the byte after it). The parser would otherwise
// wait for an empty line that such a server never sends. Bytes after a
// chunk's data that start with neither go to the parser unsearched: it
// refuses them ("bad chunk") as soon as it looks, before any line end
// further on is reached.
//
// Each received byte is looked at once (a carriage return received last,
// twice), however the bytes trickle in: the search for a line's end resumes
// where it stopped.
#pragma once

#include <algorithm>
#include <cstdint>

class ReplyLineScanner {
 public:
  // What the parser may have of the bytes received between chunks' data.
  struct ChunkFraming {
    enum class Kind {
      // The start of a chunk line, or of the trailers, whose end has not
      // arrived yet: the parser may have what there is of a chunk line, and
      // nothing of the trailers.
      kArriving,
      // A chunk line up to its end.
      kChunkLine,
      // The last chunk line with the trailers after it, up to the end of
      // the empty line that ends them.
      kTrailers,
      // After a chunk's data, bytes that start with no line end: the
      // parser refuses them at its first look.
      kUnsearched,
    };
    Kind kind;
    uint32_t bytes;  // how many of those received the parser may have
  };

  // The bytes not yet parsed of a header, unparsed[0, size) (they start
  // its first line): how many make it, up to the end of the empty line
  // that ends it; 0 until that has arrived. Throws ReplyFramingError
  // (BadLineEnding) on a bare line feed or carriage return.
  uint32_t headerEnd(const uint8_t* unparsed, uint32_t size);
  // The bytes not yet parsed between chunks' data: those of a chunk line,
  // after the line end that ends the data before it if any; once the last
  // chunk line waits for the trailers, those of that line and the
  // trailers. Throws as headerEnd does.
  ChunkFraming chunkFraming(const uint8_t* unparsed, uint32_t size);

  // The parser took that many of the bytes not yet parsed: the search goes
  // on where it stopped in those after them.
  void parsed(uint32_t bytes) { scanned_ -= std::min(scanned_, bytes); }
  // The parser took in a chunk line (the bytes it was handed last) with the
  // size of its chunk: data of any size but 0 ends in a line end, which the
  // next chunk line then starts with.
  void chunkLineTaken(uint64_t size) { afterChunkData_ = afterChunkData_ || size != 0; }
  // Where the chunk line starts in the bytes the parser was handed last:
  // after the line end of a chunk's data, if one came before.
  uint32_t chunkLineStart() const { return afterChunkData_ ? 2 : 0; }
  // The parser left the chunk line just handed to it whole: it is the last,
  // which the parser takes with the trailers after it.
  void trailersFollow() {
    inTrailers_ = true;
    trailersStart_ = scanned_;
  }
  bool inTrailers() const { return inTrailers_; }
  // The bytes of the trailer lines, without the empty line after them, in
  // trailers that end end bytes after those not yet parsed.
  uint32_t trailerLineBytes(uint32_t end) const { return end - trailersStart_ - 2; }

 private:
  // The end of the next line in unparsed[0, size), as an offset, searching
  // on from scanned_; 0 when no line has ended yet (scanned_ then holds
  // where the next search resumes). Throws on a bare line feed or a bare
  // carriage return.
  uint32_t nextLineEnd(const uint8_t* unparsed, uint32_t size);

  // Where the search for a line's end resumes, after the bytes parsed.
  uint32_t scanned_ = 0;
  // Whether a chunk's data came before, so that a line end follows it.
  bool afterChunkData_ = false;
  // Whether the last chunk line waits for the trailers, and where it ends.
  bool inTrailers_ = false;
  uint32_t trailersStart_ = 0;
};
