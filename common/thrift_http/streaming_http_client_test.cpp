#include "common/thrift_http/streaming_http_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/thrift_http/http_status_error.h"
#include "test_support/heap_watch.h"
#include "test_support/scripted_transport.h"

using apache::thrift::transport::TTransportException;

namespace {

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n";

std::string withLength(const std::string& body) {
  return kHead + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunked(const std::string& chunks) {
  return kHead + "Transfer-Encoding: chunked\r\n\r\n" + chunks;
}

// A client over a scripted server that sends `incoming`, `step` bytes at a
// time, with a body cap of maxBody; a request has been sent.
struct Exchange {
  std::shared_ptr<ScriptedTransport> server;
  std::shared_ptr<StreamingHttpClient> http;

  Exchange(const std::string& incoming, uint32_t step, int32_t maxBody = 1000)
      : server(std::make_shared<ScriptedTransport>(incoming, step)),
        http(std::make_shared<StreamingHttpClient>(server, "srv:8443", "/path", maxBody)) {
    send();
  }
  void send() {
    http->write(reinterpret_cast<const uint8_t*>("call"), 4);
    http->flush();
  }
  // Reads n body bytes with readAll.
  std::string take(uint32_t n) {
    std::string bytes(n, '\0');
    http->readAll(reinterpret_cast<uint8_t*>(bytes.data()), n);
    return bytes;
  }
  // Reads what is left of the body with read.
  std::string rest() {
    std::string bytes;
    uint8_t buffer[7];
    while (uint32_t got = http->read(buffer, sizeof buffer)) {
      bytes.append(reinterpret_cast<char*>(buffer), got);
    }
    return bytes;
  }
};

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TTransportException& e) {
    return e.what();
  }
  return "no failure";
}

// However the bytes arrive, the body comes out whole and the request went
// out as THttpClient writes it.
TEST(StreamingHttpClient, ReadsTheBodyWhateverTheStepsOfArrival) {
  const std::string body = "0123456789abcdefghijklmnopqrstuvwxyz";
  const struct {
    const char* label;
    std::string incoming;
  } replies[] = {
      {"length", withLength(body)},
      {"chunks", chunked("5\r\n01234\r\n1f;name=value\r\n" + body.substr(5) + "\r\n0\r\n\r\n")},
      {"trailer", chunked("24\r\n" + body + "\r\n0\r\nExpires: never\r\n\r\n")},
      {"continue", "HTTP/1.1 100 Continue\r\n\r\n" + withLength(body)},
      // Interim replies are skipped, and what they say stays theirs: the
      // length of the 100 is not the final reply's.
      {"interims",
       "HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\n"
       "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" +
           chunked("24\r\n" + body + "\r\n0\r\n\r\n")},
      // Names are matched whole: these frame nothing.
      {"prefix-named", kHead +
                           "Content-Lengthy: 3\r\nTransfer-Encoding-X: chunked\r\n"
                           "Content-Length: 36\r\n\r\n" +
                           body},
      {"ends with the connection", "HTTP/1.0 200 OK\r\n\r\n" + body},
  };
  for (const auto& reply : replies) {
    for (uint32_t step : {1u, 3u, 64u, 100000u}) {
      Exchange exchange(reply.incoming, step);
      EXPECT_EQ(body.substr(0, 10), exchange.take(10)) << reply.label << " " << step;
      EXPECT_EQ(body.substr(10), exchange.rest()) << reply.label << " " << step;
      EXPECT_EQ(reply.incoming.size(), exchange.server->handedOut()) << reply.label << " " << step;
      exchange.http->readEnd();
      EXPECT_EQ(0u, exchange.http->read(nullptr, 0));
    }
  }
  Exchange exchange(withLength(body), 10);
  EXPECT_EQ(0u, exchange.server->written().find("POST /path HTTP/1.1\r\nHost: srv:8443\r\n"));
  EXPECT_EQ("call", exchange.server->written().substr(exchange.server->written().size() - 4));
}

// Two replies on one kept-alive connection: readEnd drops what the reader
// left of the first, so the second starts clean.
TEST(StreamingHttpClient, ReadEndLeavesTheNextReplyClean) {
  for (const std::string& first :
       {withLength("first reply"), chunked("5\r\nfirst\r\n6\r\n reply\r\n0\r\n\r\n")}) {
    for (uint32_t step : {1u, 100000u}) {
      Exchange exchange(first + ScriptedTransport::kNextRequest + withLength("second"), step);
      EXPECT_EQ("fir", exchange.take(3));
      exchange.http->readEnd();
      exchange.send();
      EXPECT_EQ("second", exchange.rest());
    }
  }
}

TEST(StreamingHttpClient, BorrowLendsBufferedBodyBytesOnly) {
  Exchange exchange(withLength("abcdefgh"), 100000);
  uint32_t length = 3;
  const uint8_t* lent = exchange.http->borrow(nullptr, &length);
  ASSERT_NE(nullptr, lent);
  EXPECT_EQ(8u, length);
  EXPECT_EQ("abc", std::string(reinterpret_cast<const char*>(lent), 3));
  exchange.http->consume(3);
  length = 6;
  EXPECT_EQ(nullptr, exchange.http->borrow(nullptr, &length)) << "only 5 body bytes are left";
  EXPECT_THROW(exchange.http->consume(6), TTransportException);
  EXPECT_EQ("defgh", exchange.rest());
}

// The rest of the body is known exactly, so that what a reply announces can
// be held against it.
TEST(StreamingHttpClient, KnowsWhatTheRestOfTheBodyCanHold) {
  Exchange exchange(withLength("0123456789"), 3);
  exchange.take(4);
  EXPECT_NO_THROW(exchange.http->checkReadBytesAvailable(6));
  EXPECT_THROW(exchange.http->checkReadBytesAvailable(7), TTransportException);

  // Chunks: the rest is unknown, so the check reads ahead as far as it
  // needs, and no further.
  std::string tenChunks;
  for (char letter = 'a'; letter < 'k'; ++letter) {
    tenChunks += "64\r\n" + std::string(100, letter) + "\r\n";
  }
  Exchange chunks(chunked(tenChunks + "0\r\n\r\n"), 50, 100000);
  chunks.take(1);
  chunks.http->checkReadBytesAvailable(450);
  EXPECT_LT(chunks.server->handedOut(), kHead.size() + 28 + 5 * 105 + 50)
      << "read ahead to the 451st body byte";
  EXPECT_EQ(std::string(99, 'a') + std::string(100, 'b') + std::string(100, 'c') +
                std::string(100, 'd') + std::string(51, 'e'),
            chunks.take(450));
  EXPECT_NO_THROW(chunks.http->checkReadBytesAvailable(549));
  EXPECT_EQ(std::string(49, 'e') + std::string(100, 'f') + std::string(100, 'g') +
                std::string(100, 'h') + std::string(100, 'i') + std::string(100, 'j'),
            chunks.take(549));
  EXPECT_THROW(chunks.http->checkReadBytesAvailable(1), TTransportException) << "the body ended";

  // Past what the cap leaves nothing is read ahead.
  Exchange capped(chunked(tenChunks + "0\r\n\r\n"), 50, 100);
  capped.take(1);
  const std::size_t before = capped.server->handedOut();
  EXPECT_THROW(capped.http->checkReadBytesAvailable(100), TTransportException);
  EXPECT_EQ(before, capped.server->handedOut());
}

// A chunked body that announces more than it holds fails when it ends, and
// the buffer holds what arrived, not what was announced: the read-ahead for
// 16 MiB over a short body ends at its end.
TEST(StreamingHttpClient, ReadingAheadEndsWithTheBody) {
  for (uint32_t step : {1u, 7u, 100000u}) {
    Exchange exchange(chunked("5\r\nabcde\r\n3\r\nfgh\r\n0\r\n\r\n"), step, 1 << 28);
    exchange.take(2);
    EXPECT_EQ("No more data to read.",
              failureOf([&] { exchange.http->checkReadBytesAvailable(16 << 20); }))
        << step;
  }
  // The same body with a Content-Length is judged without reading.
  Exchange exact(withLength("abcdefgh"), 1, 1 << 28);
  exact.take(2);
  const std::size_t before = exact.server->handedOut();
  EXPECT_THROW(exact.http->checkReadBytesAvailable(7), TTransportException);
  EXPECT_EQ(before, exact.server->handedOut());
}

// A Content-Length may announce more than the server sends: a size that
// fits the announced rest is read ahead as for chunks, as far as it needs
// and no further, and fails when the connection ends before the bytes
// come. (A reply of 8 bytes under a Content-Length of 10^8 announcing a
// 16 MiB string leaves the buffer holding what arrived.)
TEST(StreamingHttpClient, ReadsAheadUnderAContentLengthToo) {
  const std::string announcing = kHead + "Content-Length: 100000000\r\n\r\nabcdefgh";
  for (uint32_t step : {1u, 7u, 100000u}) {
    Exchange exchange(announcing, step, 1 << 28);
    exchange.take(2);
    EXPECT_EQ("Could not refill buffer",
              failureOf([&] { exchange.http->checkReadBytesAvailable(16 << 20); }))
        << step;
    EXPECT_EQ(announcing.size(), exchange.server->handedOut()) << step;
  }

  std::string body;
  for (char letter = 'a'; letter < 'k'; ++letter) {
    body += std::string(100, letter);
  }
  const std::size_t head = withLength(body).size() - body.size();
  Exchange exchange(withLength(body), 50, 100000);
  exchange.take(1);
  exchange.http->checkReadBytesAvailable(450);
  EXPECT_GE(exchange.server->handedOut(), head + 451);
  EXPECT_LT(exchange.server->handedOut(), head + 451 + 50) << "read ahead to the 451st body byte";
  EXPECT_EQ(body.substr(1, 450), exchange.take(450));
  EXPECT_NO_THROW(exchange.http->checkReadBytesAvailable(549));
  EXPECT_EQ(withLength(body).size(), exchange.server->handedOut());
  EXPECT_EQ(body.substr(451), exchange.rest());
}

// A body over the cap is refused as soon as its size is known: the
// announced length before any body byte is read, a chunk when it is
// announced.
TEST(StreamingHttpClient, RefusesABodyOverTheCapWhenItIsAnnounced) {
  const std::string tooLarge = "HTTP reply body larger than 100 bytes";
  for (const char* length : {"101", "4294967295", "18446744073709551615"}) {
    const std::string headers = kHead + "Content-Length: " + length + "\r\n\r\n";
    for (uint32_t step : {1u, 100000u}) {
      Exchange exchange(headers + std::string(200, 'x'), step, 100);
      EXPECT_EQ(tooLarge, failureOf([&] { exchange.take(1); })) << length << " " << step;
      if (step == 1) {
        EXPECT_LE(exchange.server->handedOut(), headers.size()) << length;
      }
    }
  }
  Exchange atTheCap(withLength(std::string(100, 'x')), 1000, 100);
  EXPECT_EQ(std::string(100, 'x'), atTheCap.rest());

  const std::string hugeChunk = chunked("10000001\r\n");
  Exchange huge(hugeChunk + "xxxx", 1, 100);
  EXPECT_EQ(tooLarge, failureOf([&] { huge.take(1); }));
  EXPECT_EQ(hugeChunk.size(), huge.server->handedOut());

  Exchange summed(chunked("3c\r\n" + std::string(60, 'a') + "\r\n29\r\n" + std::string(41, 'b') +
                          "\r\n0\r\n\r\n"),
                  1000, 100);
  EXPECT_EQ(tooLarge, failureOf([&] { summed.rest(); })) << "60 + 41 bytes";
  Exchange fits(chunked("3c\r\n" + std::string(60, 'a') + "\r\n28\r\n" + std::string(40, 'b') +
                        "\r\n0\r\n\r\n"),
                1000, 100);
  EXPECT_EQ(std::string(60, 'a') + std::string(40, 'b'), fits.rest());
}

TEST(StreamingHttpClient, RefusesMalformedReplies) {
  const std::string bothFramings = "bad HTTP reply: bad ";
  const struct {
    std::string incoming;
    std::string failure;
  } cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n", "Bad Status: HTTP/1.1 101 Switching Protocols"},
      {kHead + "Content-Length: 12abc\r\n\r\n", "bad HTTP reply: bad Content-Length"},
      {kHead + "Content-Length: -1\r\n\r\n", "bad HTTP reply: bad Content-Length"},
      {kHead + "Content-Length: 99999999999999999999999\r\n\r\n",
       "bad HTTP reply: bad Content-Length"},
      {kHead + "Content-Length: 1" + std::string(1, '\0') + "\r\n\r\nab", "bad HTTP reply: "},
      {kHead + "Content-Length: " + std::string(1, '\0') + "1\r\n\r\nab", "bad HTTP reply: "},
      // Both framings: refused, whichever comes first.
      {kHead + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       bothFramings},
      {kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       bothFramings},
      {chunked("zz\r\n"), "bad HTTP reply: bad chunk"},
      {chunked("2\r\nabc\r\n0\r\n\r\n"), "bad HTTP reply: bad chunk"},
      {kHead + std::string(StreamingHttpClient::kBufferBytes, 'h'),
       "bad HTTP reply: headers longer than 65536 bytes"},
      {chunked("3;" + std::string(StreamingHttpClient::kBufferBytes, 'e')),
       "bad HTTP reply: line longer than 65536 bytes"},
      {kHead + std::string(20000, 'X') + "\r\n" + std::string(20000, 'X'),
       "Could not refill buffer"},
      {withLength("abc").substr(0, withLength("abc").size() - 1), "Could not refill buffer"},
      {withLength("ab"), "No more data to read."},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 1000u, 100000u}) {
      Exchange exchange(c.incoming, step);
      EXPECT_EQ(c.failure, failureOf([&] { exchange.take(3); }).substr(0, c.failure.size()))
          << c.incoming.substr(0, 80) << " " << step;
    }
  }
  std::string manyHeaders = kHead;
  while (manyHeaders.size() <= StreamingHttpClient::kMaxFramingBytes) {
    manyHeaders += "X-Filler: " + std::string(1000, 'f') + "\r\n";
  }
  Exchange endless(manyHeaders + "\r\n", 100000);
  EXPECT_NE("no failure", failureOf([&] { endless.take(1); }));
  // Interim replies count with the final one.
  std::string interims;
  while (interims.size() <= StreamingHttpClient::kMaxFramingBytes) {
    interims += "HTTP/1.1 103 Early Hints\r\nLink: " + std::string(1000, 'l') + "\r\n\r\n";
  }
  Exchange endlessInterims(interims + withLength("abc"), 100000);
  EXPECT_EQ("bad HTTP reply: more than 1048576 bytes of headers",
            failureOf([&] { endlessInterims.take(1); }));
}

// A final status but 200 fails the read with the status as received: its
// code and reason, whatever they are.
TEST(StreamingHttpClient, RefusesAStatusButOkNamingIt) {
  const struct {
    std::string statusLine;
    unsigned status;
    std::string statusText;
    std::string failure;
  } cases[] = {
      {"HTTP/1.1 504 Gateway Time-out", 504, "504 Gateway Time-out",
       "Bad Status: HTTP/1.1 504 Gateway Time-out"},
      {"HTTP/1.1 502 Bad Gateway", 502, "502 Bad Gateway", "Bad Status: HTTP/1.1 502 Bad Gateway"},
      {"HTTP/1.1 500 Internal Server Error", 500, "500 Internal Server Error",
       "Bad Status: HTTP/1.1 500 Internal Server Error"},
      {"HTTP/1.0 404 Not Found", 404, "404 Not Found", "Bad Status: HTTP/1.0 404 Not Found"},
      {"HTTP/1.1 503 Try later", 503, "503 Try later", "Bad Status: HTTP/1.1 503 Try later"},
      {"HTTP/1.1 599 ", 599, "599", "Bad Status: HTTP/1.1 599"},
      {"HTTP/1.1 204 No Content", 204, "204 No Content", "Bad Status: HTTP/1.1 204 No Content"},
  };
  for (const auto& c : cases) {
    for (const std::string& rest :
         {std::string("\r\n\r\n"),
          std::string("\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n<p/>\n")}) {
      for (uint32_t step : {1u, 100000u}) {
        Exchange exchange(c.statusLine + rest, step);
        try {
          exchange.take(1);
          ADD_FAILURE() << c.statusLine << ": read";
        } catch (const HttpStatusError& e) {
          EXPECT_EQ(c.failure, std::string(e.what())) << step;
          EXPECT_EQ(c.status, e.status()) << c.statusLine;
          EXPECT_EQ(c.statusText, e.statusText()) << c.statusLine;
        }
      }
    }
  }
}

// Only chunked frames a body: a transfer coding that the request did not
// offer (the programs offer none) fails the read, even with chunked last.
TEST(StreamingHttpClient, RefusesATransferCodingButChunked) {
  const std::string refused = "bad HTTP reply: a transfer coding other than chunked";
  const std::string chunks = "3\r\nabc\r\n0\r\n\r\n";
  const struct {
    std::string fields;
    std::string failure;
  } cases[] = {
      {"Transfer-Encoding: gzip, chunked\r\n", refused},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", refused},
      // Chunked in two fields: the parser's own refusal.
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       "bad HTTP reply: bad Transfer-Encoding"},
      {"Transfer-Encoding: chunked, chunked\r\n", refused},
      {"Transfer-Encoding: identity\r\n", refused},
      {"Transfer-Encoding: gzip\r\n", refused},
      {"Transfer-Encoding: Chunked\r\n", "no failure"},
      {"Transfer-Encoding:   chunked  \r\n", "no failure"},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 100000u}) {
      Exchange exchange(kHead + c.fields + "\r\n" + chunks, step);
      EXPECT_EQ(c.failure, failureOf([&] { exchange.take(3); })) << c.fields << " " << step;
    }
  }
}

// However a body is chunked, it reads the same: the size digits and line
// endings of chunk lines count against no bound of the headers, each only
// against the length of a line; extensions and trailers only against
// their own allowance of 64 KiB. (Here 1.8 MB of chunk lines for 300,000
// bytes, 5.4 MB of them with sizes of 16 digits, and 60 KB of chunk
// extensions with a trailer.)
TEST(StreamingHttpClient, ReadsABodyAlikeHoweverItIsChunked) {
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
  ASSERT_GT(byteChunks.size() - body.size(), StreamingHttpClient::kMaxFramingBytes);
  for (const std::string& incoming :
       {withLength(body), chunked(byteChunks + "0\r\n\r\n"),
        chunked(paddedByteChunks + "0\r\n\r\n"), chunked(extendedChunks + "0\r\n\r\n"),
        chunked(extendedChunks + "0;last\r\nExpires: never\r\n\r\n")}) {
    for (uint32_t step : {1000u, 100000u}) {
      Exchange exchange(incoming, step, 1 << 20);
      EXPECT_EQ(body, exchange.rest()) << incoming.substr(kHead.size(), 40) << " " << step;
    }
  }
}

// What one reply spends on chunk extensions and trailers together (and on
// padding a chunk size past 16 digits) is bounded by 64 KiB: past it the
// read fails at once, having received no more than a few buffers, and
// memory does not grow with it. (One byte of body a chunk, each chunk line
// with an extension of 65,000 bytes, once made a program read 718 MB of
// framing for an 11 KB body.)
TEST(StreamingHttpClient, BoundsChunkExtensionsAndTrailersTogether) {
  const std::string together =
      "bad HTTP reply: chunk extensions and trailers longer than 65536 bytes";
  const auto repeated = [](std::size_t times, const std::string& part) {
    std::string whole;
    for (std::size_t i = 0; i < times; ++i) {
      whole += part;
    }
    return whole;
  };
  const std::string trailerLine = "X-Trailer: " + std::string(1000, 't') + "\r\n";
  const struct {
    const char* label;
    std::string chunks;
    std::string failure;
  } cases[] = {
      {"a 65,000-byte extension on each one-byte chunk",
       repeated(200, "1;e=" + std::string(65000, 'e') + "\r\nx\r\n") + "0\r\n\r\n", together},
      {"1,000-byte extensions on 2,000 chunks",
       repeated(2000, "3;" + std::string(1000, 'e') + "\r\nabc\r\n") + "0\r\n\r\n", together},
      {"chunk sizes padded with 65,000 zeros",
       repeated(200, std::string(65000, '0') + "1\r\nx\r\n") + "0\r\n\r\n", together},
      {"70 KB of trailers", "3\r\nabc\r\n0\r\n" + repeated(70, trailerLine) + "\r\n",
       "bad HTTP reply: trailers longer than 65536 bytes"},
      {"40 KB of extensions, then 40 KB of trailers",
       "3;" + std::string(40000, 'e') + "\r\nabc\r\n0\r\n" + repeated(40, trailerLine) + "\r\n",
       together},
      {"10 KB of extensions, 40 KB on the last chunk, then 20 KB of trailers",
       "3;" + std::string(10000, 'e') + "\r\nabc\r\n0;" + std::string(40000, 'e') + "\r\n" +
           repeated(20, trailerLine) + "\r\n",
       together},
      {"trailers held open after 40 KB of extensions",
       "3;" + std::string(40000, 'e') + "\r\nabc\r\n0\r\n" + repeated(40, trailerLine), together},
      // Within the allowance: read.
      {"60 KB of extensions and 4 KB of trailers",
       repeated(60, "1;" + std::string(999, 'e') + "\r\nx\r\n") + "0\r\n" +
           repeated(4, trailerLine) + "\r\n",
       "no failure"},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 7u, 1000u, 100000u}) {
      Exchange exchange(chunked(c.chunks), step, 1 << 20);
      const std::size_t heldBefore = heap_watch::heldBytes();
      heap_watch::resetPeak();
      EXPECT_EQ(c.failure, failureOf([&] { exchange.rest(); })) << c.label << " " << step;
      EXPECT_LT(heap_watch::peakBytes() - heldBefore, heap_watch::kFixedHeapBytes)
          << c.label << " " << step;
      EXPECT_LT(exchange.server->handedOut(), kHead.size() + 4 * StreamingHttpClient::kBufferBytes)
          << c.label << " " << step;
    }
  }
}

// One reply's status line and headers may be 64 KiB long, however many
// lines they take: the parser's own limit holds for what it is handed at
// once, and it takes complete lines of a header longer than the buffer.
TEST(StreamingHttpClient, BoundsTheHeadersOfAReplyWhateverTheirLines) {
  const auto shortLines = [](std::size_t bytes) {
    std::string lines;
    for (int n = 0; lines.size() < bytes; ++n) {
      lines += "X-F" + std::to_string(n % 10000) + ": a short value\r\n";
    }
    return lines;
  };
  for (uint32_t step : {1u, 1000u, 100000u}) {
    Exchange fits(kHead + shortLines(60000) + "Content-Length: 3\r\n\r\nabc", step);
    EXPECT_EQ("abc", fits.rest()) << step;
    Exchange tooLong(kHead + shortLines(76000) + "Content-Length: 3\r\n\r\nabc", step);
    EXPECT_EQ("bad HTTP reply: headers longer than 65536 bytes",
              failureOf([&] { tooLong.take(1); }))
        << step;
  }
}

// A header line that ends in a bare line feed fails the read as soon as it
// arrives, whatever follows: the empty line that the parser waits for may
// never come (a server that then holds the connection open would make the
// read wait out its time limit).
TEST(StreamingHttpClient, RefusesBareLineFeedsInAHeaderAtOnce) {
  const std::string more(100000, 'm');
  for (const std::string& incoming :
       {std::string("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc"),
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\n\r\nabc"),
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\nabc"),
        std::string("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\nContent-Length: 3\n\nabc"),
        std::string("\n0\r\n\r\nContent-Length: 96\r\n")}) {
    for (uint32_t step : {1u, 3u, 100000u}) {
      Exchange exchange(incoming + more, step);
      EXPECT_EQ("bad HTTP reply: bad line ending", failureOf([&] { exchange.take(1); }))
          << incoming.substr(0, 20) << " " << step;
      EXPECT_LT(exchange.server->handedOut(), incoming.size() + more.size()) << step;
    }
  }
}

// A chunk line or a trailer line that ends in a bare line feed fails the
// read as soon as it arrives, however the bytes arrive, as one in a header
// does: the parser would wait for a line end, or for the empty line after
// the trailers, that such a server never sends. Body bytes before it are
// read first.
TEST(StreamingHttpClient, RefusesBareLineFeedsInChunkFramingAtOnce) {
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
      Exchange exchange(chunked(c.chunks) + more, step);
      std::string read;
      EXPECT_EQ("bad HTTP reply: bad line ending", failureOf([&] {
                  uint8_t buffer[7];
                  while (uint32_t got = exchange.http->read(buffer, sizeof buffer)) {
                    read.append(reinterpret_cast<char*>(buffer), got);
                  }
                }))
          << c.chunks << " " << step;
      EXPECT_EQ(c.body, read) << c.chunks << " " << step;
      EXPECT_LT(exchange.server->handedOut(), chunked(c.chunks).size() + more.size()) << step;
    }
  }
}

// A carriage return that a line feed does not follow, in the status line,
// a header line, a chunk line or a trailer line, fails the read as soon as
// the byte after it arrives, however the bytes arrive, as a bare line feed
// does: the parser would wait for a line end, or for the empty line that
// ends a header or the trailers, that such a server never sends. Body
// bytes before it are read first.
TEST(StreamingHttpClient, RefusesBareCarriageReturnsAtOnce) {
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
      Exchange exchange(c.incoming + more, step);
      std::string read;
      EXPECT_EQ("bad HTTP reply: bad line ending", failureOf([&] {
                  uint8_t buffer[7];
                  while (uint32_t got = exchange.http->read(buffer, sizeof buffer)) {
                    read.append(reinterpret_cast<char*>(buffer), got);
                  }
                }))
          << c.incoming << " " << step;
      EXPECT_EQ(c.body, read) << c.incoming << " " << step;
      EXPECT_LT(exchange.server->handedOut(), c.incoming.size() + more.size()) << step;
    }
  }
}

// A carriage return received last may be that of a line's end: the read
// waits for the byte after it, and goes on with the line feed. Cut after
// any carriage return of its framing, a reply fails as one that the
// connection cuts short; whole, it reads, however its bytes arrive.
TEST(StreamingHttpClient, ACarriageReturnReceivedLastWaitsForTheNextByte) {
  const std::string body = "abcdefgh";
  for (const std::string& incoming :
       {withLength(body), chunked("3;x=y\r\nabc\r\n5\r\ndefgh\r\n0\r\nX-A: b\r\n\r\n"),
        "HTTP/1.1 100 Continue\r\n\r\n" + withLength(body)}) {
    for (uint32_t step : {1u, 2u, 7u, 100000u}) {
      for (std::size_t at = incoming.find('\r'); at != std::string::npos;
           at = incoming.find('\r', at + 1)) {
        Exchange cut(incoming.substr(0, at + 1), step);
        EXPECT_EQ("Could not refill buffer", failureOf([&] { cut.rest(); }))
            << incoming.substr(0, at + 1) << " " << step;
      }
      Exchange whole(incoming, step);
      EXPECT_EQ(body, whole.rest()) << incoming << " " << step;
    }
  }
}

// Body bytes that arrived before a framing error are read before the error
// shows, however the bytes arrive: a reader that finds its own fault in
// them (a bad message header, say) names that fault, not the framing's.
TEST(StreamingHttpClient, BodyBytesBeforeAFramingErrorAreReadFirst) {
  for (const std::string& afterTheChunk : {std::string("zz\r\n"), std::string("5;\x01\r\n")}) {
    for (uint32_t step : {1u, 3u, 100000u}) {
      Exchange exchange(chunked("6\r\nabcdef\r\n" + afterTheChunk), step);
      EXPECT_EQ("abcd", exchange.take(4)) << step;
      EXPECT_EQ("ef", exchange.take(2)) << step;
      EXPECT_NE("no failure", failureOf([&] { exchange.take(1); })) << step;
    }
  }
}

// A header that the connection cuts short fails alike however its bytes
// arrive, whatever it holds: the parser judges a header once it is whole
// (or as long as a header may be).
TEST(StreamingHttpClient, AHeaderCutShortFailsAlikeHoweverItArrives) {
  for (const std::string& incoming : {kHead + "Content-Length: 22" + std::string(8, '\0'),
                                      std::string("SSH-2.0-Other\r\n"), kHead + "X-Name: value\r\n",
                                      // An empty line before the status line could end.
                                      std::string("0\r\n\r\nContent-Length: 96\r\n")}) {
    for (uint32_t step : {1u, 3u, 7u, 100000u}) {
      Exchange exchange(incoming, step);
      EXPECT_EQ("Could not refill buffer", failureOf([&] { exchange.take(1); }))
          << incoming.substr(0, 20) << " " << step;
    }
  }
}

// A header line that trickles in one byte at a time is read in one pass:
// the parser resumes where it stopped, and the bytes it has not taken move
// at most once to make room. (Rescanning the partial line after each byte
// would take some 2 * 10^9 steps here.)
TEST(StreamingHttpClient, ReadsALongHeaderLineTricklingInByteByByte) {
  const std::string line = "X-Long: " + std::string(60000, 'v') + "\r\n";
  Exchange exchange(kHead + line + "Content-Length: 3\r\n\r\nabc", 1);
  EXPECT_EQ("abc", exchange.rest());
}

// After a reply that ends the connection, or one not read to its end, the
// next request goes out on a new connection; after a kept-alive one, on
// the same. Each request is written once.
TEST(StreamingHttpClient, OpensANewConnectionWhenTheLastReplyLeftNone) {
  const struct {
    const char* label;
    std::string first;
    bool readToTheEnd;
    bool newConnection;
  } cases[] = {
      {"kept alive", withLength("one"), true, false},
      {"Connection: close", kHead + "Connection: close\r\nContent-Length: 3\r\n\r\none", true,
       true},
      {"close among tokens", kHead + "Connection: foo, Close\r\nContent-Length: 3\r\n\r\none", true,
       true},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none", true, true},
      {"HTTP/1.0 kept alive",
       "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\none", true, false},
      {"ends with the connection", "HTTP/1.1 200 OK\r\n\r\none", true, true},
      {"not read to its end", withLength("one"), false, true},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 100000u}) {
      Exchange exchange(
          c.first + (c.newConnection ? "" : ScriptedTransport::kNextRequest + withLength("two")),
          step);
      exchange.server->thenOnNextConnection(withLength("two"));
      EXPECT_EQ("o", exchange.take(1)) << c.label;
      if (c.readToTheEnd) {
        EXPECT_EQ("ne", exchange.rest()) << c.label;
      }
      exchange.send();
      EXPECT_EQ("two", exchange.rest()) << c.label << " " << step;
      EXPECT_EQ(c.newConnection ? 1 : 0, exchange.server->closes()) << c.label;
      EXPECT_EQ(c.newConnection ? 1 : 0, exchange.server->opens()) << c.label;
      EXPECT_EQ(2u, countOf(exchange.server->written(), "POST /path")) << c.label;
    }
  }
}

// Before a request goes out on a connection kept from the last reply, the
// client looks at it: when the server has closed it, or has sent bytes that
// no request asked for (already received or still waiting, a whole early
// reply among them), the request goes out once, on a new connection, and
// those bytes are never read as its reply.
TEST(StreamingHttpClient, LooksAtAKeptConnectionBeforeTheNextRequest) {
  const std::string& next = ScriptedTransport::kNextRequest;
  const struct {
    const char* label;
    std::string firstConnection;  // after a request, the reply withLength("one")
    bool newConnection;
  } cases[] = {
      {"idle and open", withLength("one") + next + withLength("two"), false},
      {"closed by the server while idle", withLength("one"), true},
      {"a byte waiting", withLength("one") + "x" + next + withLength("late"), true},
      {"a whole reply waiting", withLength("one") + withLength("early") + next + withLength("late"),
       true},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 100000u}) {
      Exchange exchange(c.firstConnection, step);
      exchange.server->thenOnNextConnection(withLength("two"));
      EXPECT_EQ("one", exchange.rest()) << c.label;
      exchange.send();
      EXPECT_EQ("two", exchange.rest()) << c.label << " " << step;
      EXPECT_EQ(c.newConnection ? 1 : 0, exchange.server->opens()) << c.label << " " << step;
      EXPECT_EQ(2u, countOf(exchange.server->written(), "POST /path")) << c.label;
    }
  }
}

}  // namespace
