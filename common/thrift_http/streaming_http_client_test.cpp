#include "common/thrift_http/streaming_http_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/thrift_http/http_status_error.h"
#include "test_support/http_reply_bytes.h"
#include "test_support/reply_fault_text.h"
#include "test_support/scripted_transport.h"

using apache::thrift::transport::TTransportException;

namespace {

using http_reply_bytes::chunked;
using http_reply_bytes::kHead;
using http_reply_bytes::withLength;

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
    return test_support::thrownText(e);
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
  const std::string tooLarge = "BodyTooLarge 100";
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
  const std::string bothFramings = "ParserRefusal bad ";
  const struct {
    std::string incoming;
    std::string failure;
  } cases[] = {
      {kHead + "Content-Length: 12abc\r\n\r\n", "ParserRefusal bad Content-Length"},
      {kHead + "Content-Length: -1\r\n\r\n", "ParserRefusal bad Content-Length"},
      {kHead + "Content-Length: 99999999999999999999999\r\n\r\n",
       "ParserRefusal bad Content-Length"},
      {kHead + "Content-Length: 1" + std::string(1, '\0') + "\r\n\r\nab", "ParserRefusal "},
      {kHead + "Content-Length: " + std::string(1, '\0') + "1\r\n\r\nab", "ParserRefusal "},
      // Both framings: refused, whichever comes first.
      {kHead + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       bothFramings},
      {kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       bothFramings},
      {chunked("zz\r\n"), "ParserRefusal bad chunk"},
      {chunked("2\r\nabc\r\n0\r\n\r\n"), "ParserRefusal bad chunk"},
      {kHead + std::string(ReplyFraming::kMaxHeaderBytes, 'h'), "HeaderTooLong 65536"},
      {chunked("3;" + std::string(ReplyFraming::kMaxChunkExtrasBytes + 100, 'e')),
       "ChunkExtrasTooLong 65536"},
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
  while (manyHeaders.size() <= ReplyFraming::kMaxRequestHeaderBytes) {
    manyHeaders += "X-Filler: " + std::string(1000, 'f') + "\r\n";
  }
  Exchange endless(manyHeaders + "\r\n", 100000);
  EXPECT_EQ("HeaderTooLong 65536", failureOf([&] { endless.take(1); }));
}

// A final status but 200 fails the read with the status as received: its
// code and reason, whatever they are.
TEST(StreamingHttpClient, RefusesAStatusButOkNamingIt) {
  const struct {
    std::string statusLine;
    unsigned version;
    unsigned status;
    std::string reason;
  } cases[] = {
      {"HTTP/1.1 504 Gateway Time-out", 11, 504, "Gateway Time-out"},
      {"HTTP/1.1 502 Bad Gateway", 11, 502, "Bad Gateway"},
      {"HTTP/1.1 500 Internal Server Error", 11, 500, "Internal Server Error"},
      {"HTTP/1.0 404 Not Found", 10, 404, "Not Found"},
      {"HTTP/1.1 503 Try later", 11, 503, "Try later"},
      {"HTTP/1.1 599 ", 11, 599, ""},
      {"HTTP/1.1 204 No Content", 11, 204, "No Content"},
      // Not an interim reply: no other reply follows it.
      {"HTTP/1.1 101 Switching Protocols", 11, 101, "Switching Protocols"},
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
          EXPECT_EQ(c.version, e.version()) << c.statusLine;
          EXPECT_EQ(c.status, e.status()) << c.statusLine;
          EXPECT_EQ(c.reason, e.reason()) << c.statusLine;
        }
      }
    }
  }
}

// The page that comes with a status but 200 gives its words, from what has
// arrived with the status, however its bytes arrive: whole, chunked or up
// to the end of the connection; the first kErrorPageBytes of a longer one;
// none from bytes that the server has not sent yet (here: held back until
// the next request), from a page cut off by the connection before its
// title ends, or from a body in a transfer coding other than chunked.
TEST(StreamingHttpClient, AStatusButOkCarriesTheWordsOfItsPage) {
  const std::string status = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n";
  const std::string page = "<html><head><title>400 No required SSL certificate was sent</title>";
  const std::string words = "400 No required SSL certificate was sent";
  const std::string late = std::string(StreamingHttpClient::kErrorPageBytes, ' ') + page;
  const auto hexSize = [](std::size_t size) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%zx", size);
    return std::string(digits);
  };
  const struct {
    const char* what;
    std::string incoming;
    std::string words;
  } cases[] = {
      {"with a Content-Length",
       status + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page, words},
      {"chunked",
       status + "Transfer-Encoding: chunked\r\n\r\n5\r\n" + page.substr(0, 5) + "\r\n" +
           hexSize(page.size() - 5) + "\r\n" + page.substr(5) + "\r\n0\r\n\r\n",
       words},
      {"to the end of the connection", status + "Connection: close\r\n\r\n" + page, words},
      {"past the bytes read",
       status + "Content-Length: " + std::to_string(late.size()) + "\r\n\r\n" + late, ""},
      {"not sent yet",
       status + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" +
           ScriptedTransport::kNextRequest + page,
       ""},
      {"cut off by the connection",
       status + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page.substr(0, 30),
       ""},
      {"gzip", status + "Content-Encoding: x\r\nTransfer-Encoding: gzip\r\n\r\n" + page, ""},
  };
  for (const auto& c : cases) {
    for (uint32_t step : {1u, 5u, 100000u}) {
      Exchange exchange(c.incoming, step, 2000000);
      try {
        exchange.take(1);
        ADD_FAILURE() << c.what << ": read";
      } catch (const HttpStatusError& e) {
        EXPECT_EQ(400u, e.status()) << c.what;
        EXPECT_EQ(c.words, e.pageWords()) << c.what << " " << step;
      }
    }
  }
  // Of a huge page, what one read brings at most: not the rest.
  const std::string huge = status + "Content-Length: 1000000\r\n\r\n" + std::string(1000000, 'x');
  Exchange exchange(huge, 100000000, 2000000);
  EXPECT_THROW(exchange.take(1), HttpStatusError);
  EXPECT_LT(exchange.server->handedOut(), 200000u);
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
