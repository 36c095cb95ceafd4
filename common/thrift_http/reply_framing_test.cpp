#include "common/thrift_http/reply_framing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <thrift/transport/TTransportException.h>

#include "test_support/heap_watch.h"
#include "test_support/http_reply_bytes.h"
#include "test_support/reply_fault_text.h"
#include "test_support/scripted_transport.h"

using apache::thrift::transport::TTransportException;

namespace {

using http_reply_bytes::chunked;
using http_reply_bytes::kHead;
using http_reply_bytes::withLength;

std::string repeated(std::size_t times, const std::string& part) {
  std::string whole;
  for (std::size_t i = 0; i < times; ++i) {
    whole += part;
  }
  return whole;
}

// The failure of a reading whose server stopped sending before the reply
// ended.
const std::string kCutShort = "cut short";

// What reading one reply came to: its media type, the body bytes read, the
// failure that ended the reading ("no failure" when the reply ended whole),
// how many of its bytes the server handed out, and how far the heap grew
// meanwhile.
struct Reading {
  std::string mediaType;
  std::string body;
  std::string failure = "no failure";
  std::size_t handedOut = 0;
  std::size_t heapGrowth = 0;
};

// Reads the reply that a scripted server sends, `step` bytes at a time, as
// the client transport does: the framing is handed what is received until
// the header is parsed, then until the body ends, 7 bytes of body at most
// per parse. A body cap of maxBody.
Reading read(const std::string& incoming, uint32_t step, int32_t maxBody = 1000) {
  struct CutShort {};
  ScriptedTransport server(incoming, step);
  ReplyFraming framing(maxBody);
  framing.startReply();
  const auto receive = [&] {
    uint32_t room = 0;
    uint8_t* into = framing.receiveInto(&room);
    const uint32_t got = server.read(into, room);
    if (got == 0) {
      if (!framing.endsWithConnection()) {
        throw CutShort{};
      }
      framing.receivedEnd();
    }
    framing.received(got);
  };
  Reading reading;
  const std::size_t heldBefore = heap_watch::heldBytes();
  heap_watch::resetPeak();
  try {
    while (!framing.parseHeader()) {
      receive();
    }
    reading.mediaType = framing.mediaType();
    uint8_t buffer[7];
    std::optional<uint32_t> written;
    do {
      while (!(written = framing.parseBody(buffer, sizeof buffer))) {
        receive();
      }
      reading.body.append(reinterpret_cast<const char*>(buffer), *written);
    } while (*written > 0);
  } catch (const TTransportException& e) {
    reading.failure = test_support::thrownText(e);
  } catch (const CutShort&) {
    reading.failure = kCutShort;
  }
  reading.heapGrowth = heap_watch::peakBytes() - heldBefore;
  reading.handedOut = server.handedOut();
  return reading;
}

// However a body is chunked, it reads the same: the size digits and line
// endings of chunk lines count against no bound (the headers' least of
// all), extensions and trailers only against their own allowance of
// 64 KiB. (Here 1.8 MB of chunk lines for 300,000
// bytes, 5.4 MB of them with sizes of 16 digits, and 60 KB of chunk
// extensions with a trailer.)
TEST(ReplyFraming, ReadsABodyAlikeHoweverItIsChunked) {
  std::string body;
  for (int i = 0; i < 300000; ++i) {
    body += static_cast<char>('a' + i % 26);
  }
  std::string byteChunks;
  std::string paddedByteChunks;
  for (char c : body) {
    byteChunks += std::string("1\r\n") + c + "\r\n";
    paddedByteChunks += std::string("0000000000000001\r\n") + c + "\r\n";
  }
  std::string extendedChunks;
  const std::string extension = ";record=" + std::string(1000, 'r');
  for (std::size_t at = 0; at < body.size(); at += 5000) {
    extendedChunks += "1388" + extension + "\r\n" + body.substr(at, 5000) + "\r\n";
  }
  ASSERT_GT(byteChunks.size() - body.size(), ReplyFraming::kMaxRequestHeaderBytes);
  for (const std::string& incoming :
       {withLength(body), chunked(byteChunks + "0\r\n\r\n"),
        chunked(paddedByteChunks + "0\r\n\r\n"), chunked(extendedChunks + "0\r\n\r\n"),
        chunked(extendedChunks + "0;last\r\nExpires: never\r\n\r\n")}) {
    for (uint32_t step : {1000u, 100000u}) {
      const Reading reading = read(incoming, step, 1 << 20);
      EXPECT_EQ("no failure", reading.failure) << incoming.substr(kHead.size(), 40) << " " << step;
      EXPECT_EQ(body, reading.body) << incoming.substr(kHead.size(), 40) << " " << step;
    }
  }
}

// What one reply spends on chunk extensions and trailers together (and on
// padding a chunk size past 16 digits) is bounded by 64 KiB: past it the
// read fails at once, having received no more than a few buffers, and
// memory does not grow with it. A chunk line, or trailers, still arriving
// count with what they hold already: one too long fails alike. (One byte of
// body a chunk, each chunk line with an extension of 65,000 bytes, once
// made a program read 718 MB of framing for an 11 KB body.)
TEST(ReplyFraming, BoundsChunkExtensionsAndTrailersTogether) {
  const std::string overAllowance = "ChunkExtrasTooLong 65536";
  const std::string trailerLine = "X-Trailer: " + std::string(1000, 't') + "\r\n";
  const struct {
    const char* label;
    std::string chunks;
    std::string failure;
  } cases[] = {
      {"a 65,000-byte extension on each one-byte chunk",
       repeated(200, "1;e=" + std::string(65000, 'e') + "\r\nx\r\n") + "0\r\n\r\n", overAllowance},
      {"1,000-byte extensions on 2,000 chunks",
       repeated(2000, "3;" + std::string(1000, 'e') + "\r\nabc\r\n") + "0\r\n\r\n", overAllowance},
      {"chunk sizes padded with 65,000 zeros",
       repeated(200, std::string(65000, '0') + "1\r\nx\r\n") + "0\r\n\r\n", overAllowance},
      {"a chunk line longer than the allowance, not ended",
       "3;" + std::string(ReplyFraming::kMaxChunkExtrasBytes + 100, 'e'), overAllowance},
      {"70 KB of trailers", "3\r\nabc\r\n0\r\n" + repeated(70, trailerLine) + "\r\n",
       overAllowance},
      {"a trailer line of 70 KB",
       "3\r\nabc\r\n0\r\nX-Long: " + std::string(70000, 't') + "\r\n\r\n", overAllowance},
      {"40 KB of extensions, then 40 KB of trailers",
       "3;" + std::string(40000, 'e') + "\r\nabc\r\n0\r\n" + repeated(40, trailerLine) + "\r\n",
       overAllowance},
      {"10 KB of extensions, 40 KB on the last chunk, then 20 KB of trailers",
       "3;" + std::string(10000, 'e') + "\r\nabc\r\n0;" + std::string(40000, 'e') + "\r\n" +
           repeated(20, trailerLine) + "\r\n",
       overAllowance},
      {"trailers held open after 40 KB of extensions",
       "3;" + std::string(40000, 'e') + "\r\nabc\r\n0\r\n" + repeated(40, trailerLine),
       overAllowance},
      // Within the allowance: read.
      {"60 KB of extensions and 4 KB of trailers",
       repeated(60, "1;" + std::string(999, 'e') + "\r\nx\r\n") + "0\r\n" +
           repeated(4, trailerLine) + "\r\n",
       "no failure"},
      {"exactly the allowance, on the last chunk line and in its trailers",
       "3\r\nabc\r\n0;" + std::string(65536 - 4 * 1013 - 1, 'e') + "\r\n" +
           repeated(4, trailerLine) + "\r\n",
       "no failure"},
      {"a chunk size padded to the allowance and 16 digits",
       std::string(65536 + 15, '0') + "3\r\nabc\r\n0\r\n\r\n", "no failure"},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 7u, 1000u, 100000u}) {
      const Reading reading = read(chunked(c.chunks), step, 1 << 20);
      EXPECT_EQ(c.failure, reading.failure) << c.label << " " << step;
      EXPECT_LT(reading.heapGrowth, heap_watch::kFixedHeapBytes) << c.label << " " << step;
      EXPECT_LT(reading.handedOut, kHead.size() + 4 * ReplyFraming::kMaxChunkExtrasBytes)
          << c.label << " " << step;
    }
  }
}

// One reply's status line and headers may be 64 KiB long, however many
// lines they take, to the byte: its empty line included, and however the
// bytes arrive; a header that has not ended within them, in short lines or
// in one line, fails once they are received. Those of all replies to one
// request, interim replies included, may be 1 MiB.
TEST(ReplyFraming, BoundsTheHeadersOfAReplyWhateverTheirLines) {
  const auto shortLines = [](std::size_t bytes) {
    std::string lines;
    for (int n = 0; lines.size() < bytes; ++n) {
      lines += "X-F" + std::to_string(n % 10000) + ": a short value\r\n";
    }
    return lines;
  };
  for (uint32_t step : {1u, 1000u, 100000u}) {
    EXPECT_EQ("abc", read(kHead + shortLines(60000) + "Content-Length: 3\r\n\r\nabc", step).body)
        << step;
    EXPECT_EQ("HeaderTooLong 65536",
              read(kHead + shortLines(76000) + "Content-Length: 3\r\n\r\nabc", step).failure)
        << step;
    // A header of the bound's length, and one a byte longer.
    const std::string lengthLine = "Content-Length: 3\r\n\r\n";
    const std::string padding = "X-Pad: ";
    const std::size_t exact = ReplyFraming::kMaxHeaderBytes - kHead.size() - lengthLine.size();
    const std::string exactLine = padding + std::string(exact - padding.size() - 2, 'p') + "\r\n";
    EXPECT_EQ("abc", read(kHead + exactLine + lengthLine + "abc", step).body) << step;
    EXPECT_EQ("HeaderTooLong 65536",
              read(kHead + "X" + exactLine + lengthLine + "abc", step).failure)
        << step;
    // A line that never ends, from a server that then holds the connection
    // open: nothing more than the bound is received.
    const Reading endless = read(kHead + padding + std::string(200000, 'p'), step);
    EXPECT_EQ("HeaderTooLong 65536", endless.failure) << step;
    EXPECT_LT(endless.handedOut, ReplyFraming::kMaxHeaderBytes + step + 100) << step;
  }
  // Interim replies count with the final one.
  std::string interims;
  while (interims.size() <= ReplyFraming::kMaxRequestHeaderBytes) {
    interims += "HTTP/1.1 103 Early Hints\r\nLink: " + std::string(1000, 'l') + "\r\n\r\n";
  }
  EXPECT_EQ("RequestHeadersTooLong 1048576", read(interims + withLength("abc"), 100000).failure);
}

// A header line that ends in a bare line feed fails the read as soon as it
// arrives, whatever follows: the empty line that the parser waits for may
// never come (a server that then holds the connection open would make the
// read wait out its time limit).
TEST(ReplyFraming, RefusesBareLineFeedsInAHeaderAtOnce) {
  const std::string more(100000, 'm');
  for (const std::string& incoming :
       {std::string("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc"),
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\n\r\nabc"),
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\nabc"),
        std::string("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\nContent-Length: 3\n\nabc"),
        std::string("\n0\r\n\r\nContent-Length: 96\r\n")}) {
    for (uint32_t step : {1u, 3u, 100000u}) {
      const Reading reading = read(incoming + more, step);
      EXPECT_EQ("BadLineEnding", reading.failure) << incoming.substr(0, 20) << " " << step;
      EXPECT_LT(reading.handedOut, incoming.size() + more.size()) << step;
    }
  }
}

// A chunk line or a trailer line that ends in a bare line feed fails the
// read as soon as it arrives, however the bytes arrive, as one in a header
// does: the parser would wait for a line end, or for the empty line after
// the trailers, that such a server never sends. Body bytes before it are
// read first.
TEST(ReplyFraming, RefusesBareLineFeedsInChunkFramingAtOnce) {
  const std::string more(100000, 'm');
  const struct {
    std::string chunks;
    std::string body;
  } cases[] = {
      {"5\nabcde\r\n0\r\n\r\n", ""},
      {"5;name=value\nabcde\r\n", ""},
      {"\n5\r\nabcde\r\n", ""},
      {"5\r\nabcde\n0\r\n\r\n", "abcde"},
      {"5\r\nabcde\r\n3\n", "abcde"},
      {"0\r\n\n", ""},
      {"0\n\r\n", ""},
      {"5\r\nabcde\r\n0\r\n\n", "abcde"},
      {"5\r\nabcde\r\n0\r\nExpires: never\n\r\n", "abcde"},
      {"5\r\nabcde\r\n0\r\nExpires: never\r\nX-Sum: 1\n", "abcde"},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 3u, 7u, 100000u}) {
      const Reading reading = read(chunked(c.chunks) + more, step);
      EXPECT_EQ("BadLineEnding", reading.failure) << c.chunks << " " << step;
      EXPECT_EQ(c.body, reading.body) << c.chunks << " " << step;
      EXPECT_LT(reading.handedOut, chunked(c.chunks).size() + more.size()) << step;
    }
  }
}

// After a chunk's data comes its line end: anything else there (a chunk's
// data longer than its size says) is a bad chunk, refused as soon as the
// parser looks at it, however the bytes arrive: neither a bare line feed or
// carriage return further on, nor bytes without a line end past the
// allowance for extensions and trailers, forestall that. A chunked body
// that starts with an empty line is a bad chunk too. Body bytes before it
// are read first.
TEST(ReplyFraming, RefusesAChunksDataNotFollowedByALineEnd) {
  const std::string more(100000, 'm');
  const struct {
    std::string chunks;
    std::string body;
  } cases[] = {
      {"5\r\nabcdeX\r\n0\r\n\r\n", "abcde"},
      {"5\r\nabcdef3\r\n00\nOK\r\n0\r\n\r\n", "abcde"},
      {"5\r\nabcdeXY\rZ\r\n0\r\n\r\n", "abcde"},
      {"5\r\nabcde\r\n2\r\nfgh\n0\r\n\r\n", "abcdefg"},
      {"5\r\nabcde", "abcde"},
      {"\r\n5\nabcde\r\n0\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 2u, 7u, 100000u}) {
      const Reading reading = read(chunked(c.chunks) + more, step);
      EXPECT_EQ("ParserRefusal bad chunk", reading.failure) << c.chunks << " " << step;
      EXPECT_EQ(c.body, reading.body) << c.chunks << " " << step;
      EXPECT_LT(reading.handedOut, chunked(c.chunks).size() + more.size()) << step;
    }
  }
}

// A carriage return that a line feed does not follow, in the status line,
// a header line, a chunk line or a trailer line, fails the read as soon as
// the byte after it arrives, however the bytes arrive, as a bare line feed
// does: the parser would wait for a line end, or for the empty line that
// ends a header or the trailers, that such a server never sends. Body
// bytes before it are read first.
TEST(ReplyFraming, RefusesBareCarriageReturnsAtOnce) {
  const std::string more(100000, 'm');
  const struct {
    std::string incoming;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 200 OK\rContent-Length: 46\r", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\r\nabc", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\rabc", ""},
      {"HTTP/1.1 200 OK\r\nX-Name: a\rb\r\nContent-Length: 3\r\n\r\nabc", ""},
      {"HTTP/1.1 100 Continue\r\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", ""},
      {"\r0\r\n\r\n", ""},
      {chunked("5\rabcde\r\n0\r\n\r\n"), ""},
      {chunked("5;name=value\rabcde\r\n"), ""},
      {chunked("5\r\nabcde\r0\r\n\r\n"), "abcde"},
      {chunked("5\r\nabcde\r\n0\r\r\n"), "abcde"},
      {chunked("5\r\nabcde\r\n0\r\n\r\r"), "abcde"},
      {chunked("5\r\nabcde\r\n0\r\nX-A: b\rX-B: c\r"), "abcde"},
      {chunked("5\r\nabcde\r\n0\r\nX-A: b\r\nX-B: c\r\r\n"), "abcde"},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 2u, 7u, 100000u}) {
      const Reading reading = read(c.incoming + more, step);
      EXPECT_EQ("BadLineEnding", reading.failure) << c.incoming << " " << step;
      EXPECT_EQ(c.body, reading.body) << c.incoming << " " << step;
      EXPECT_LT(reading.handedOut, c.incoming.size() + more.size()) << step;
    }
  }
}

// A carriage return received last may be that of a line's end: the read
// waits for the byte after it, and goes on with the line feed. Cut after
// any carriage return of its framing, a reply is one that the server cut
// short; whole, it reads, however its bytes arrive.
TEST(ReplyFraming, ACarriageReturnReceivedLastWaitsForTheNextByte) {
  const std::string body = "abcdefgh";
  for (const std::string& incoming :
       {withLength(body), chunked("3;x=y\r\nabc\r\n5\r\ndefgh\r\n0\r\nX-A: b\r\n\r\n"),
        "HTTP/1.1 100 Continue\r\n\r\n" + withLength(body)}) {
    for (uint32_t step : {1u, 2u, 7u, 100000u}) {
      for (std::size_t at = incoming.find('\r'); at != std::string::npos;
           at = incoming.find('\r', at + 1)) {
        EXPECT_EQ(kCutShort, read(incoming.substr(0, at + 1), step).failure)
            << incoming.substr(0, at + 1) << " " << step;
      }
      const Reading whole = read(incoming, step);
      EXPECT_EQ("no failure", whole.failure) << incoming << " " << step;
      EXPECT_EQ(body, whole.body) << incoming << " " << step;
    }
  }
}

// Body bytes that arrived before a framing error are read before the error
// shows, however the bytes arrive: a reader that finds its own fault in
// them (a bad message header, say) names that fault, not the framing's.
TEST(ReplyFraming, BodyBytesBeforeAFramingErrorAreReadFirst) {
  for (const std::string& afterTheChunk : {std::string("zz\r\n"), std::string("5;\x01\r\n")}) {
    for (uint32_t step : {1u, 3u, 100000u}) {
      const Reading reading = read(chunked("6\r\nabcdef\r\n" + afterTheChunk), step);
      EXPECT_EQ("abcdef", reading.body) << step;
      EXPECT_NE("no failure", reading.failure) << step;
      EXPECT_NE(kCutShort, reading.failure) << step;
    }
  }
}

// Only chunked frames a body: a transfer coding that the request did not
// offer (the programs offer none) fails the read, even with chunked last.
TEST(ReplyFraming, RefusesATransferCodingButChunked) {
  const std::string refused = "UnofferedTransferCoding";
  const std::string chunks = "3\r\nabc\r\n0\r\n\r\n";
  const struct {
    std::string fields;
    std::string failure;
  } cases[] = {
      {"Transfer-Encoding: gzip, chunked\r\n", refused},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", refused},
      // Chunked in two fields: the parser's own refusal.
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       "ParserRefusal bad Transfer-Encoding"},
      {"Transfer-Encoding: chunked, chunked\r\n", refused},
      {"Transfer-Encoding: identity\r\n", refused},
      {"Transfer-Encoding: gzip\r\n", refused},
      {"Transfer-Encoding: Chunked\r\n", "no failure"},
      {"Transfer-Encoding:   chunked  \r\n", "no failure"},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 100000u}) {
      EXPECT_EQ(c.failure, read(kHead + c.fields + "\r\n" + chunks, step).failure)
          << c.fields << " " << step;
    }
  }
}

// The media type of a reply is its Content-Type without parameters or the
// blanks around them, letters as sent; Thrift's own, in any case, is "", as
// is none, and an interim reply's is not the final one's.
TEST(ReplyFraming, GivesTheMediaTypeOfAReplyWhereItIsNotThrifts) {
  const std::string status = "HTTP/1.1 200 OK\r\n";
  const std::string empty = "Content-Length: 0\r\n\r\n";
  const struct {
    std::string incoming;
    std::string mediaType;
  } cases[] = {
      {status + "Content-Type: text/html; charset=UTF-8\r\n" + empty, "text/html"},
      {status + "Content-Type: application/json\r\n" + empty, "application/json"},
      {status + "Content-Type:  Text/HTML ;q=1\r\n" + empty, "Text/HTML"},
      {status + "Content-Type: text/plain\t; charset=utf-8\r\n" + empty, "text/plain"},
      {status + "Content-Type: application/x-thrift\r\n" + empty, ""},
      {status + "Content-Type:  Application/X-Thrift ;q=1\r\n" + empty, ""},
      {status + "Content-Type: ; charset=utf-8\r\n" + empty, ""},
      {status + empty, ""},
      {"HTTP/1.1 100 Continue\r\nContent-Type: text/html\r\n\r\n" + status + empty, ""},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 100000u}) {
      const Reading reading = read(c.incoming, step);
      EXPECT_EQ("no failure", reading.failure) << c.incoming;
      EXPECT_EQ(c.mediaType, reading.mediaType) << c.incoming << " " << step;
    }
  }
}

// A header line that trickles in one byte at a time is read in one pass:
// the parser resumes where it stopped, and the bytes it has not taken move
// at most once to make room. (Rescanning the partial line after each byte
// would take some 2 * 10^9 steps here.)
TEST(ReplyFraming, ReadsALongHeaderLineTricklingInByteByByte) {
  const std::string line = "X-Long: " + std::string(60000, 'v') + "\r\n";
  EXPECT_EQ("abc", read(kHead + line + "Content-Length: 3\r\n\r\nabc", 1).body);
}

}  // namespace
