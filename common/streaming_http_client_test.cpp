/*
 * Tests StreamingHttpClient against a ScriptedTransport that hands out a scripted reply a set
 * number of bytes at a time. Each test builds an Exchange, which flushes a four-byte request on
 * construction, then reads the body with readAll (take), read (rest) or borrow and consume. The
 * tests compare the bytes read, the message of any TTransportException, and how many reply bytes
 * the server handed out. Replies are kHead plus either a Content-Length or a chunked framing, so
 * the same body is tried under both.
 */
#include "common/streaming_http_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/scripted_transport_for_tests.h"

using apache::thrift::transport::TTransportException;

namespace {

// Status line and content type shared by the well-formed replies; each helper below adds its
// framing header and the blank line that ends the headers.
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-thrift\r\n";

std::string withLength(const std::string& body) {
  // For body "ab" this gives kHead, "Content-Length: 2", a blank line, then "ab".
  return kHead + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Only the header is added: chunks must already hold the hex size lines, the CRLFs and the closing
// zero chunk.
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
    // Every exchange starts with the request flushed, so a test can read the reply at once; a
    // second reply on the same exchange needs another send, as ReadEndLeavesTheNextReplyClean
    // does.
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
    // The loop ends when read returns 0; the 7-byte buffer splits the body into many small reads.
    while (uint32_t got = http->read(buffer, sizeof buffer)) {
      bytes.append(reinterpret_cast<char*>(buffer), got);
    }
    return bytes;
  }
};

// Only TTransportException is caught and turned into its message; any other exception leaves the
// test.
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
  };
  // In the chunks reply, 1f is 31 bytes, the 36-byte body less its first 5, and ";name=value" is a
  // chunk extension after the size. In the trailer reply, 24 is hex for 36, and a header follows
  // the zero chunk. The continue reply opens with an interim 100 status before the real one.
  for (const auto& reply : replies) {
    // Steps 1 and 3 split status lines, size lines and CRLFs across arrivals; 100000 hands the
    // whole reply out at once.
    for (uint32_t step : {1u, 3u, 64u, 100000u}) {
      Exchange exchange(reply.incoming, step);
      EXPECT_EQ(body.substr(0, 10), exchange.take(10)) << reply.label << " " << step;
      EXPECT_EQ(body.substr(10), exchange.rest()) << reply.label << " " << step;
      // The client must have taken every byte, trailer and final CRLF included, so nothing is left
      // over for a following reply.
      EXPECT_EQ(reply.incoming.size(), exchange.server->handedOut()) << reply.label << " " << step;
      exchange.http->readEnd();
      EXPECT_EQ(0u, exchange.http->read(nullptr, 0));
    }
  }
  Exchange exchange(withLength(body), 10);
  // The request line and Host header come from the path and host passed to the constructor, and
  // the payload ends the request.
  EXPECT_EQ(0u, exchange.server->written().find("POST /path HTTP/1.1\r\nHost: srv:8443\r\n"));
  EXPECT_EQ("call", exchange.server->written().substr(exchange.server->written().size() - 4));
}

// Two replies on one kept-alive connection: readEnd drops what the reader
// left of the first, so the second starts clean.
TEST(StreamingHttpClient, ReadEndLeavesTheNextReplyClean) {
  for (const std::string& first :
       {withLength("first reply"), chunked("5\r\nfirst\r\n6\r\n reply\r\n0\r\n\r\n")}) {
    for (uint32_t step : {1u, 100000u}) {
      Exchange exchange(first + withLength("second"), step);
      // Only 3 of the 11 body bytes are read, so readEnd must skip the other 8, or the rest of the
      // chunks, before the second reply can be parsed.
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
  // The whole reply arrived in one step, so borrow returns more than asked: length becomes all 8
  // buffered body bytes.
  const uint8_t* lent = exchange.http->borrow(nullptr, &length);
  ASSERT_NE(nullptr, lent);
  EXPECT_EQ(8u, length);
  EXPECT_EQ("abc", std::string(reinterpret_cast<const char*>(lent), 3));
  exchange.http->consume(3);
  length = 6;
  // After consuming 3, only 5 remain. Asking for 6 gets null and consuming 6 throws, yet the 5
  // bytes can still be read.
  EXPECT_EQ(nullptr, exchange.http->borrow(nullptr, &length)) << "only 5 body bytes are left";
  EXPECT_THROW(exchange.http->consume(6), TTransportException);
  EXPECT_EQ("defgh", exchange.rest());
}

// The rest of the body is known exactly, so that what a reply announces can
// be held against it.
TEST(StreamingHttpClient, KnowsWhatTheRestOfTheBodyCanHold) {
  // 10-byte body with 4 taken leaves exactly 6: a check for 6 passes and a check for 7 throws.
  Exchange exchange(withLength("0123456789"), 3);
  exchange.take(4);
  EXPECT_NO_THROW(exchange.http->checkReadBytesAvailable(6));
  EXPECT_THROW(exchange.http->checkReadBytesAvailable(7), TTransportException);

  // Chunks: the rest is what the cap leaves.
  Exchange chunks(chunked("4\r\nabcd\r\n0\r\n\r\n"), 3, 100);
  chunks.take(1);
  EXPECT_NO_THROW(chunks.http->checkReadBytesAvailable(99));
  EXPECT_THROW(chunks.http->checkReadBytesAvailable(100), TTransportException);
}

// A body over the cap is refused as soon as its size is known: the
// announced length before any body byte is read, a chunk when it is
// announced.
TEST(StreamingHttpClient, RefusesABodyOverTheCapWhenItIsAnnounced) {
  const std::string tooLarge = "HTTP reply body larger than 100 bytes";
  // 101 is one over the cap, 4294967295 is the largest 32-bit value, and the 23-digit value
  // overflows even 64 bits.
  for (const char* length : {"101", "4294967295", "99999999999999999999999"}) {
    const std::string headers = kHead + "Content-Length: " + length + "\r\n\r\n";
    Exchange exchange(headers + std::string(200, 'x'), 1, 100);
    EXPECT_EQ(tooLarge, failureOf([&] { exchange.take(1); })) << length;
    // At one byte a step this proves the refusal came before any body byte was taken.
    EXPECT_LE(exchange.server->handedOut(), headers.size()) << length;
  }
  Exchange atTheCap(withLength(std::string(100, 'x')), 1000, 100);
  EXPECT_EQ(std::string(100, 'x'), atTheCap.rest());

  // 10000001 is hex for 268435457 bytes, far over the cap. handedOut equal to hugeChunk's size
  // shows the refusal came at the size line, before "xxxx".
  const std::string hugeChunk = chunked("10000001\r\n");
  Exchange huge(hugeChunk + "xxxx", 1, 100);
  EXPECT_EQ(tooLarge, failureOf([&] { huge.take(1); }));
  EXPECT_EQ(hugeChunk.size(), huge.server->handedOut());

  // 3c is 60 and 29 is 41, so 60 + 41 = 101 exceeds the cap of 100. The second chunk is refused
  // when announced, after the first was read whole; fits uses 28, that is 40, for exactly 100.
  Exchange summed(chunked("3c\r\n" + std::string(60, 'a') + "\r\n29\r\n" + std::string(41, 'b') +
                          "\r\n0\r\n\r\n"),
                  1000, 100);
  EXPECT_EQ(std::string(60, 'a'), summed.take(60));
  EXPECT_EQ(tooLarge, failureOf([&] { summed.take(1); })) << "60 + 41 bytes";
  Exchange fits(chunked("3c\r\n" + std::string(60, 'a') + "\r\n28\r\n" + std::string(40, 'b') +
                        "\r\n0\r\n\r\n"),
                1000, 100);
  EXPECT_EQ(std::string(60, 'a') + std::string(40, 'b'), fits.rest());
}

TEST(StreamingHttpClient, RefusesMalformedReplies) {
  const struct {
    std::string incoming;
    std::string failure;
  } cases[] = {
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n", "Bad Status: HTTP/1.1"},
      {kHead + "Content-Length: 12abc\r\n\r\n", "bad HTTP reply: Content-Length ' 12abc'"},
      {kHead + "Content-Length: -1\r\n\r\n", "bad HTTP reply: Content-Length ' -1'"},
      {chunked("zz\r\n"), "bad HTTP reply: chunk size 'zz'"},
      {chunked("2\r\nabc\r\n"), "bad HTTP reply: chunk longer than its size"},
      {kHead + std::string(StreamingHttpClient::kBufferBytes, 'h'),
       "bad HTTP reply: line longer than 65536 bytes"},
      {kHead + std::string(20000, 'X') + "\r\n" + std::string(20000, 'X'),
       "Could not refill buffer"},
      {withLength("abc").substr(0, withLength("abc").size() - 1), "Could not refill buffer"},
      {withLength("ab"), "No more data to read."},
  };
  // Failures are compared as prefixes, so a message may carry more after it. The truncated reply
  // loses its last body byte, and "ab" holds fewer than the 3 bytes taken.
  for (const auto& c : cases) {
    Exchange exchange(c.incoming, 1000);
    EXPECT_EQ(c.failure, failureOf([&] { exchange.take(3); }).substr(0, c.failure.size()))
        << c.incoming.substr(0, 80);
  }
  std::string manyHeaders = kHead;
  // Each 1000-byte filler line fits the buffer, so only the total header limit can be hit.
  while (manyHeaders.size() <= StreamingHttpClient::kMaxFramingBytes) {
    manyHeaders += "X-Filler: " + std::string(1000, 'f') + "\r\n";
  }
  Exchange endless(manyHeaders + "\r\n", 100000);
  EXPECT_EQ("bad HTTP reply: more than 1048576 bytes of headers",
            failureOf([&] { endless.take(1); }));
}

}  // namespace
