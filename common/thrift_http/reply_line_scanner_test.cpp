#include "common/thrift_http/reply_line_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "common/thrift_http/reply_fault_error.h"

using Kind = ReplyLineScanner::ChunkFraming::Kind;

namespace {

const uint8_t* bytesOf(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// What a scan came to: where it ended, or "bad line ending".
struct Found {
  std::string kind;
  uint32_t bytes = 0;
  bool operator==(const Found& other) const { return kind == other.kind && bytes == other.bytes; }
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.kind << " " << found.bytes;
}

const Found kBadLineEnding{"bad line ending", 0};

std::string nameOf(Kind kind) {
  switch (kind) {
    case Kind::kArriving:
      return "arriving";
    case Kind::kChunkLine:
      return "chunk line";
    case Kind::kTrailers:
      return "trailers";
    case Kind::kUnsearched:
      return "unsearched";
  }
  return "";
}

// Scans text as the rest of it arrives after the first `arrived` bytes,
// `step` bytes more each time, until the scan finds an end or all of it has
// arrived.
template <class Scan>
Found scanArriving(const std::string& text, std::size_t arrived, std::size_t step,
                   const Scan& scan) {
  Found found;
  for (std::size_t size = std::min(arrived + step, text.size());;
       size = std::min(size + step, text.size())) {
    try {
      found = scan(bytesOf(text), static_cast<uint32_t>(size));
    } catch (const ReplyFramingError& e) {
      EXPECT_TRUE(std::holds_alternative<reply_fault::BadLineEnding>(e.fault()));
      return kBadLineEnding;
    }
    // Bytes that go unsearched go as far as they have arrived.
    if ((found.kind != "arriving" && found.kind != "unsearched") || size == text.size()) {
      return found;
    }
  }
}

Found headerEndOf(const std::string& text, std::size_t step) {
  ReplyLineScanner lines;
  return scanArriving(text, 0, step, [&](const uint8_t* unparsed, uint32_t size) {
    const uint32_t end = lines.headerEnd(unparsed, size);
    return end == 0 ? Found{"arriving", 0} : Found{"header", end};
  });
}

Found chunkFramingOf(ReplyLineScanner& lines, const std::string& text, std::size_t step,
                     std::size_t arrived = 0) {
  return scanArriving(text, arrived, step, [&](const uint8_t* unparsed, uint32_t size) {
    const ReplyLineScanner::ChunkFraming framing = lines.chunkFraming(unparsed, size);
    return Found{nameOf(framing.kind), framing.bytes};
  });
}

// A header ends after the empty line that ends it, a line ends in CR LF and
// nothing else, and a carriage return received last waits for the byte
// after it; nothing after the header is searched. However the bytes
// arrive.
TEST(ReplyLineScanner, FindsTheEndOfAHeader) {
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";
  const uint32_t headerBytes = static_cast<uint32_t>(header.size());
  const struct {
    std::string incoming;
    Found found;
  } cases[] = {
      {header + "abc", {"header", headerBytes}},
      {header + "a\nb\rc", {"header", headerBytes}},
      {"HTTP/1.1 200 OK\r\n\r\n", {"header", 19}},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", {"arriving", 0}},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r", {"arriving", 0}},
      {"HTTP/1.1 200 OK\r", {"arriving", 0}},
      // The empty line is one that follows a line end.
      {"\r\nHTTP/1.1 200 OK\r\n", {"arriving", 0}},
      {"HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", kBadLineEnding},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\n\r\nabc", kBadLineEnding},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\nabc", kBadLineEnding},
      {"HTTP/1.1 200 OK\rContent-Length: 3\r\n\r\n", kBadLineEnding},
      {"HTTP/1.1 200 OK\r\nX-Name: a\rb\r\n\r\n", kBadLineEnding},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\r\n", kBadLineEnding},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\r", kBadLineEnding},
      {"\n", kBadLineEnding},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {1u, 2u, 7u, 100000u}) {
      EXPECT_EQ(c.found, headerEndOf(c.incoming, step)) << c.incoming << " " << step;
    }
  }
}

// The search resumes where it stopped: bytes searched already are not
// looked at again (here a line feed put in among them afterwards goes
// unseen), and, once the parser takes bytes, the search goes on in those
// after them.
TEST(ReplyLineScanner, ResumesWhereItStopped) {
  std::string incoming = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-A: b";
  ReplyLineScanner lines;
  const uint32_t interim = lines.headerEnd(bytesOf(incoming), 25);
  EXPECT_EQ(25u, interim);
  lines.parsed(interim);
  EXPECT_EQ(0u, lines.headerEnd(bytesOf(incoming) + interim,
                                static_cast<uint32_t>(incoming.size()) - interim));
  incoming[incoming.find("X-A")] = '\n';
  incoming += "\r\n\r\n";
  EXPECT_EQ(incoming.size() - interim,
            lines.headerEnd(bytesOf(incoming) + interim,
                            static_cast<uint32_t>(incoming.size()) - interim));
}

// A chunk line ends at its first line end, and the scanner looks at no byte
// of the chunk's data after it; after a chunk's data, the next chunk line
// starts after the line end that ends the data, and bytes that start with
// no line end go to the parser unsearched. A chunk line still arriving goes
// to the parser as far as it has arrived. However the bytes arrive.
TEST(ReplyLineScanner, FindsTheEndOfAChunkLine) {
  const struct {
    bool afterData;
    std::string incoming;
    Found found;
  } cases[] = {
      {false, "5\r\nabcde\r\n", {"chunk line", 3}},
      {false, "5;name=value\r\na\nb\rc\r\n", {"chunk line", 14}},
      {false, "5;name=va", {"arriving", 9}},
      {false, "5\r", {"arriving", 2}},
      {false, "5\nabcde\r\n", kBadLineEnding},
      {false, "5;name=value\rabcde\r\n", kBadLineEnding},
      {false, "\n5\r\nabcde\r\n", kBadLineEnding},
      {true, "\r\n3\r\nabc\r\n", {"chunk line", 5}},
      {true, "\r\n0\r\n\r\n", {"chunk line", 5}},
      {true, "\r\n", {"arriving", 2}},
      {true, "\r\n3;x", {"arriving", 5}},
      {true, "X\r\n3\r\nabc\r\n", {"unsearched", 11}},
      {true, "f3\r\n00\nOK\r\n", {"unsearched", 11}},
      {true, "\n3\r\nabc\r\n", kBadLineEnding},
      {true, "\r0\r\n", kBadLineEnding},
      {true, "\r\n3\n", kBadLineEnding},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {1u, 2u, 7u, 100000u}) {
      ReplyLineScanner lines;
      if (c.afterData) {
        lines.chunkLineTaken(5);
      }
      EXPECT_EQ(c.found, chunkFramingOf(lines, c.incoming, step)) << c.incoming << " " << step;
    }
  }
}

// The line end after a chunk's data comes before the next chunk line: its
// line starts after it. Data of no size, the last chunk's, has none.
TEST(ReplyLineScanner, AChunkLineStartsAfterTheLineEndOfTheDataBeforeIt) {
  ReplyLineScanner lines;
  EXPECT_EQ(0u, lines.chunkLineStart());
  lines.chunkLineTaken(0);
  EXPECT_EQ(0u, lines.chunkLineStart());
  lines.chunkLineTaken(3);
  EXPECT_EQ(2u, lines.chunkLineStart());
  lines.chunkLineTaken(0);
  EXPECT_EQ(2u, lines.chunkLineStart());
}

// Once the last chunk line waits for the trailers, the parser is handed
// nothing until the empty line that ends them has arrived, and then that
// line, the trailers and the empty line; a bare line feed or carriage
// return among them fails at once.
TEST(ReplyLineScanner, FindsTheEndOfTheTrailers) {
  const std::string lastLine = "\r\n0;last\r\n";
  const uint32_t lastLineBytes = static_cast<uint32_t>(lastLine.size());
  const struct {
    std::string trailers;
    Found found;
    uint32_t trailerLineBytes;
  } cases[] = {
      {"\r\n", {"trailers", lastLineBytes + 2}, 0},
      {"Expires: never\r\nX-Sum: 1\r\n\r\nHTTP/1.1", {"trailers", lastLineBytes + 28}, 26},
      {"Expires: never\r\n", {"arriving", 0}, 0},
      {"Expires: never\r\n\r", {"arriving", 0}, 0},
      {"\n", kBadLineEnding, 0},
      {"Expires: never\n\r\n", kBadLineEnding, 0},
      {"X-A: b\rX-B: c\r\n\r\n", kBadLineEnding, 0},
      {"X-A: b\r\n\r\r", kBadLineEnding, 0},
  };
  for (const auto& c : cases) {
    for (std::size_t step : {1u, 2u, 7u, 100000u}) {
      ReplyLineScanner lines;
      lines.chunkLineTaken(5);
      ASSERT_EQ((Found{"chunk line", lastLineBytes}), chunkFramingOf(lines, lastLine, step));
      lines.trailersFollow();
      const std::string incoming = lastLine + c.trailers;
      const Found found = chunkFramingOf(lines, incoming, step, lastLine.size());
      EXPECT_EQ(c.found, found) << c.trailers << " " << step;
      if (found.kind == "trailers") {
        EXPECT_EQ(c.trailerLineBytes, lines.trailerLineBytes(found.bytes)) << c.trailers;
      }
    }
  }
}

}  // namespace
