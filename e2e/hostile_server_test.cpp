// The programs against a hostile server: a reply too large to take, one
// that announces more than it holds, one framed two ways at once, one whose
// headers go past the bounds of a reply (too long in short lines, bare LF
// or bare CR line endings, a transfer coding never offered), a gateway error, and one
// that leaves the outcome of the call unknown each end as a failed call,
// with the program's failure message and status 1. (Replies that trickle or
// never come end by the time limits, which https_thrift_channel_test and the
// connections' tests show with short limits; the programs' own limits are
// 30 s.) A server error on the capability call is named with its status,
// a reply too large to take after the line that the server lacks support.
// Chunked replies on a kept-alive connection still work, however they are
// chunked, and so does framing that HTTP allows: interim replies, header
// names that merely start like framing headers, long header lines trickling
// in, and a reply that ends the connection. Chunk extensions and trailers
// past their allowance per reply, or a trailer that ends in a bare LF or a
// bare CR, end as a failed call at once. A reply that is no Thrift message
// is named as such; the server's exception as its own answer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "test_support/heap_watch.h"

namespace {

using e2e::ProcessResult;
using e2e::ProgramRun;
using testserver::Misbehaviour;

class HostileReplyTest : public e2e::ServerTest, public testing::WithParamInterface<ProgramRun> {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
  }

  // Runs the program with its call answered as misbehaviour says: its
  // failure line, whole, with why as the cause.
  void expectFailedCall(const Misbehaviour& misbehaviour, const std::string& what,
                        const std::string& why) {
    const ProgramRun& run = GetParam();
    server().behave();
    server().misbehave(run.method, misbehaviour);
    // Killed well before the programs' 30 s time limit: a failure must not
    // wait it out.
    const Reach reach = reaching(run, "127.0.0.1", port());
    const ProcessResult r = e2e::runProgram(e2e::programPath(run.program), reach.arguments,
                                            reach.environment, "", std::chrono::seconds(20));
    EXPECT_TRUE(r.exitedWith(1)) << what << ": " << r.describe();
    EXPECT_EQ("", r.out) << what;
    EXPECT_EQ(e2e::filled(run.failed, "{why}", why), r.err) << what;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << what << ": " << r.err;
  }

  // The cause of a reply without its error number.
  std::string noOutcome() const {
    return "the reply of server '127.0.0.1:" + std::to_string(port()) +
           "' did not say whether the call succeeded";
  }
  // The cause of a reply that could not be read, for why.
  std::string unreadable(const std::string& why) const {
    return "the reply of server '127.0.0.1:" + std::to_string(port()) +
           "' could not be read: " + why;
  }
};

// A result without errorNumber, or with one the reader skips for its wire
// type, says nothing of the outcome: no success, whatever else it holds.
// Nor does a result that holds no field at all.
TEST_P(HostileReplyTest, AResultWithoutItsErrorNumberIsAFailedCall) {
  expectFailedCall(Misbehaviour::noErrorNumber(), "no errorNumber", noOutcome());
  expectFailedCall(Misbehaviour::errorNumberAsText(), "errorNumber as a string", noOutcome());
  expectFailedCall(Misbehaviour::emptyResult(), "a result with no field", noOutcome());
}

// A body over the cap is refused when its size is announced, by
// Content-Length or by a chunk; a list that announces far more than the
// body holds is refused before room is made for it.
TEST_P(HostileReplyTest, RepliesTooLargeOrOverAnnouncedAreFailedCalls) {
  expectFailedCall(Misbehaviour::hugeContentLength(), "Content-Length 4294967295",
                   unreadable("HTTP reply body larger than 268435456 bytes"));
  expectFailedCall(Misbehaviour::hugeChunk(), "a chunk of 256 MiB + 1",
                   unreadable("HTTP reply body larger than 268435456 bytes"));
  expectFailedCall(Misbehaviour::overAnnouncedList(), "2,097,152 elements in 100 bytes",
                   unreadable("it holds less than it announces"));
  expectFailedCall(Misbehaviour::chunkedOverAnnouncedList(), "2,097,151 elements, chunked",
                   unreadable("it holds less than it announces"));
  expectFailedCall(Misbehaviour::chunkedOverAnnouncedString(), "16 MiB string, chunked",
                   unreadable("it holds less than it announces"));
}

// Transfer-Encoding and Content-Length together: the reply is refused.
TEST_P(HostileReplyTest, AReplyFramedTwoWaysIsAFailedCall) {
  expectFailedCall(Misbehaviour::bothFramings(), "chunked and a Content-Length",
                   unreadable("bad HTTP reply: bad Content-Length"));
}

// A 200 reply with a correct Content-Length that is no Thrift message (a
// maintenance page, a JSON error, nothing at all) is named as such, with
// its Content-Type; it arrived, so the change may have been made. The
// server's exception is its own word, whatever its type: that of a missing
// result too.
TEST_P(HostileReplyTest, AReplyThatIsNotAThriftMessageIsNamedAsSuch) {
  const std::string itsReply = "the reply of server '127.0.0.1:" + std::to_string(port()) + "'";
  expectFailedCall(Misbehaviour::htmlPage(), "an HTML page",
                   itsReply + " is not a Thrift message: Content-Type text/html");
  expectFailedCall(Misbehaviour::jsonBody(), "JSON",
                   itsReply + " is not a Thrift message: Content-Type application/json");
  expectFailedCall(Misbehaviour::emptyBody(), "an empty body", itsReply + " is empty");
  for (int32_t type : {5, 6}) {  // missing result, internal error
    expectFailedCall(Misbehaviour::applicationException(type, "backend says no"),
                     "the server's exception of type " + std::to_string(type),
                     "server '127.0.0.1:" + std::to_string(port()) +
                         "' answered with an error: backend says no");
  }
}

// A gateway error on the program's own call is a failed call like any
// other: the program's own message, whatever the status.
TEST_P(HostileReplyTest, AGatewayErrorOnItsOwnCallIsAFailedCall) {
  expectFailedCall(
      Misbehaviour::httpStatus(504, "Gateway Time-out"), "504",
      "server '127.0.0.1:" + std::to_string(port()) + "' answered HTTP 504 Gateway Time-out");
}

// Headers of some 76 KB in short lines are over the 64 KiB of one reply,
// however many lines they take; a header with bare LF or bare CR line
// endings fails as soon as it arrives, though the server then holds the
// connection open; a transfer coding that no request offered is refused,
// with chunked last.
TEST_P(HostileReplyTest, HeadersOverTheBoundsOfAReplyAreFailedCalls) {
  expectFailedCall(Misbehaviour::manyShortHeaderLines(), "76 KB of short header lines",
                   unreadable("bad HTTP reply: headers longer than 65536 bytes"));
  expectFailedCall(Misbehaviour::bareLineFeeds(), "bare LF line endings",
                   unreadable("bad HTTP reply: bad line ending"));
  expectFailedCall(Misbehaviour::bareCarriageReturns(), "bare CR line endings",
                   unreadable("bad HTTP reply: bad line ending"));
  expectFailedCall(Misbehaviour::unaskedTransferCoding(), "Transfer-Encoding: gzip, chunked",
                   unreadable("bad HTTP reply: a transfer coding other than chunked"));
}

// Chunk framing past its bounds fails as soon as it goes past them, though
// the whole reply would read: extensions of 65,000 bytes on chunks of one
// byte, some 70 KB of trailers, 40 KB of each together; and a trailer that
// ends in a bare LF, or trailers that end in a bare CR, with the server
// then holding the connection open.
TEST_P(HostileReplyTest, ChunkFramingPastItsBoundsIsAFailedCall) {
  expectFailedCall(
      Misbehaviour::longChunkExtensions(), "65,000-byte chunk extensions",
      unreadable("bad HTTP reply: chunk extensions and trailers longer than 65536 bytes"));
  expectFailedCall(
      Misbehaviour::longTrailers(), "70 KB of trailers",
      unreadable("bad HTTP reply: chunk extensions and trailers longer than 65536 bytes"));
  expectFailedCall(
      Misbehaviour::longExtensionsAndTrailers(), "40 KB of extensions and trailers",
      unreadable("bad HTTP reply: chunk extensions and trailers longer than 65536 bytes"));
  expectFailedCall(Misbehaviour::chunkedBareLineFeeds(), "a trailer ending in a bare LF",
                   unreadable("bad HTTP reply: bad line ending"));
  expectFailedCall(Misbehaviour::chunkedBareCarriageReturns(), "trailers ending in a bare CR",
                   unreadable("bad HTTP reply: bad line ending"));
}

INSTANTIATE_TEST_SUITE_P(Calls, HostileReplyTest, testing::ValuesIn(e2e::eachCliCall()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.label;
                         });

using HostileServerTest = e2e::ServerTest;

TEST_F(HostileServerTest, TheCapabilityCheckFailsOnAReplyTooLarge) {
  for (const Misbehaviour& misbehaviour :
       {Misbehaviour::hugeContentLength(), Misbehaviour::hugeChunk()}) {
    server().behave();
    server().misbehave("cli:getVersion", misbehaviour);
    const ProcessResult r = run("VTRXdelUser", {"demo2"}, cliEnvironment());
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(
        "linux user management cli is not supported by the server (its reply could not be read: "
        "HTTP reply body larger than 268435456 bytes)\n",
        r.err);
  }
}

TEST(CapabilityChecks, AreThoseOfAllNinePrograms) {
  EXPECT_EQ(9u, e2e::onePerProgram().size()) << "the token tool and the eight CLI programs";
}

// nginx's page for a client that sent no certificate where it requires one.
const char* const kNginxNoCertificatePage =
    "<html>\r\n<head><title>400 No required SSL certificate was sent</title></head>\r\n"
    "<body>\r\n<center><h1>400 Bad Request</h1></center>\r\n"
    "<center>No required SSL certificate was sent</center>\r\n"
    "<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n";

class CapabilityErrorTest : public e2e::ServerTest,
                            public testing::WithParamInterface<ProgramRun> {};

// A server error on the capability call, as a gateway answers for a
// server that is down (502, 503) or silent (504), and a front-end's refusal
// of the request (400, 401, 403, 407, 421, 429) are named with the status
// as received, in place of the message that the server lacks support; any
// other status keeps that message and names the status after it. What the
// status's page says follows it, but a server error's. The program's own
// call is not made.
TEST_P(CapabilityErrorTest, AServerErrorOnTheCapabilityCallIsNamed) {
  server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  const ProgramRun& program = GetParam();
  const std::string address = "server '127.0.0.1:" + std::to_string(port()) + "'";
  const struct {
    Misbehaviour status;
    std::string named;     // in place of the line that the server lacks support
    std::string answered;  // in that line
  } statuses[] = {
      {Misbehaviour::httpStatus(502, "Bad Gateway"), "answered HTTP 502 Bad Gateway", ""},
      {Misbehaviour::httpStatus(503, "Service Unavailable"),
       "answered HTTP 503 Service Unavailable", ""},
      {Misbehaviour::httpStatus(504, "Gateway Time-out"), "answered HTTP 504 Gateway Time-out", ""},
      {Misbehaviour::httpStatus(500, "Oops, no backend"), "answered HTTP 500 Oops, no backend", ""},
      {Misbehaviour::httpStatus(401, "Unauthorized"), "answered HTTP 401 Unauthorized", ""},
      {Misbehaviour::httpStatus(403, "Forbidden"), "answered HTTP 403 Forbidden", ""},
      {Misbehaviour::httpStatus(404, "Not Found"), "", "HTTP 404 Not Found"},
      {Misbehaviour::httpStatus(407, "Proxy Authentication Required"),
       "answered HTTP 407 Proxy Authentication Required", ""},
      {Misbehaviour::httpStatus(421, "Misdirected Request"),
       "answered HTTP 421 Misdirected Request", ""},
      {Misbehaviour::httpStatus(429, "Too Many Requests"), "answered HTTP 429 Too Many Requests",
       ""},
      {Misbehaviour::httpStatus(301, "Moved Permanently"), "", "HTTP 301 Moved Permanently"},
      // With a page that says why: its words follow the status, but a
      // server error's.
      {Misbehaviour::errorPage(400, "Bad Request", "text/html", kNginxNoCertificatePage),
       "answered HTTP 400 Bad Request saying '400 No required SSL certificate was sent'", ""},
      {Misbehaviour::errorPage(400, "Bad Request", "text/html", kNginxNoCertificatePage, 7),
       "answered HTTP 400 Bad Request saying '400 No required SSL certificate was sent'", ""},
      {Misbehaviour::haproxyForbidden(),
       "answered HTTP 403 Forbidden saying '403 Forbidden: Request forbidden by administrative "
       "rules.'",
       ""},
      {Misbehaviour::errorPage(429, "Too Many Requests", "text/plain; charset=utf-8",
                               "\r\nRate limit exceeded\r\nTry again later.\r\n", 5),
       "answered HTTP 429 Too Many Requests saying 'Rate limit exceeded'", ""},
      {Misbehaviour::errorPage(405, "Method Not Allowed", "text/plain", "Only GET here.\n"), "",
       "HTTP 405 Method Not Allowed saying 'Only GET here.'"},
      {Misbehaviour::errorPage(501, "Not Implemented", "text/html",
                               "<title>POST is not implemented</title>"),
       "", "HTTP 501 Not Implemented saying 'POST is not implemented'"},
      {Misbehaviour::errorPage(404, "Not Found", "text/html",
                               "<html><head><title>404 Not Found</title></head></html>"),
       "", "HTTP 404 Not Found"},
      {Misbehaviour::errorPage(503, "Service Unavailable", "text/html",
                               "<html><body><h1>503 Service Unavailable</h1>\nNo server is "
                               "available to handle this request.\n</body></html>\n"),
       "answered HTTP 503 Service Unavailable", ""},
      // A page that stops arriving is named without its words, at once.
      {Misbehaviour::stalledErrorPage(400, "Bad Request", "text/html", kNginxNoCertificatePage, 40),
       "answered HTTP 400 Bad Request", ""},
      // Outside text: each control byte escaped on standard error.
      {Misbehaviour::errorPage(403, "Forbidden", "text/html",
                               "<title>\x1b[2J&#27;denied\n\tby \xff</title>"),
       "answered HTTP 403 Forbidden saying '\\x1b[2J\\x1bdenied by \xff'", ""},
  };
  for (const auto& c : statuses) {
    const std::string label = program.program + " " + (c.named.empty() ? c.answered : c.named);
    server().behave();
    server().misbehave(program.version, c.status);
    const std::size_t before = server().calls().calls().size();
    const ProcessResult r = run(program);
    EXPECT_TRUE(r.exitedWith(1)) << label << ": " << r.describe();
    EXPECT_EQ(c.named.empty() ? e2e::filled(program.unsupportedAnswered, "{why}", c.answered)
                              : address + " " + c.named + "\n",
              r.err)
        << label;
    EXPECT_EQ("", r.out) << label;
    EXPECT_EQ(before + 1, server().calls().calls().size()) << label << ": getVersion alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CapabilityErrorTest, testing::ValuesIn(e2e::onePerProgram()),
                         [](const testing::TestParamInfo<ProgramRun>& info) {
                           return info.param.program;
                         });

// A gateway error on the logon is the logon's failure, with the status as
// received, in the words every program names it in.
TEST_F(HostileServerTest, TheTokenToolNamesTheStatusOfAFailedLogon) {
  server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  server().misbehave("vx:logon", Misbehaviour::httpStatus(504, "Gateway Time-out"));
  const ProcessResult r = run(
      "VTRXgetToken",
      {"--cafile", caFile(), "-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"},
      {});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("error: server '127.0.0.1:" + std::to_string(port()) +
                "' answered HTTP 504 Gateway Time-out\n",
            r.err);
  EXPECT_EQ("", r.out);
}

// How a reply is framed: by its Content-Length, or chunked.
struct Framing {
  const char* label;
  std::optional<Misbehaviour> chunking;
};

void PrintTo(const Framing& framing, std::ostream* out) {
  *out << framing.label;
}

const Framing kFramings[] = {
    {"ContentLength", std::nullopt},
    {"ChunkPerRecord", Misbehaviour::chunkPerRecord()},
    {"ChunksOf4096Bytes", Misbehaviour::chunked(4096)},
};

// What VTRXuserList -U -c prints for the users of seedNumberedUsers(count).
std::string numberedUsersInCsv(int count) {
  std::string listing;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "user%06d", i);
    listing += std::string(name) + "," + std::to_string(1000 + i) + ",\"Numbered user " + name +
               "\",false,\n";
  }
  return listing;
}

class FramedListingTest : public e2e::ServerTest, public testing::WithParamInterface<Framing> {};

// However a reply is chunked, it reads as the same reply with a
// Content-Length: here 200,000 users with one chunk per record, whose chunk
// lines alone (at least 6 bytes a record) are more than 1 MiB.
TEST_P(FramedListingTest, AListingReadsAlikeHoweverItIsChunked) {
  server().database().seedNumberedUsers(200000);
  if (GetParam().chunking) {
    server().misbehave("cli:getUsers", *GetParam().chunking);
  }
  const ProcessResult r = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(0)) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(numberedUsersInCsv(200000) == r.out) << "the same listing";
  EXPECT_EQ(1u, server().calls().callsTo("cli:getUsers").size());
}

INSTANTIATE_TEST_SUITE_P(Framings, FramedListingTest, testing::ValuesIn(kFramings),
                         [](const testing::TestParamInfo<Framing>& info) {
                           return info.param.label;
                         });

// Chunk extensions and trailers are bounded per reply, not per line: a
// listing whose framing goes past the bound fails with the program's
// failure message, its memory not growing with the framing; one whose
// chunks carry a short extension each, with trailers, reads as the plain
// reply does.
TEST_F(HostileServerTest, ChunkFramingCountsAgainstItsBoundsPerReply) {
  server().database().seedDemo();
  const ProcessResult plain = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  ASSERT_TRUE(plain.exitedWith(0)) << plain.describe();
  ASSERT_GT(plain.peakResidentKiB, 0);
  const std::string failed =
      "error while getting all users. Error was: 'the reply of server "
      "'127.0.0.1:" +
      std::to_string(port()) + "' could not be read: bad HTTP reply: ";
  const std::string overAllowance = "chunk extensions and trailers longer than 65536 bytes'.\n";
  const struct {
    const char* label;
    Misbehaviour misbehaviour;
    std::string err;  // "" when it reads
  } cases[] = {
      {"70 KB of trailers", Misbehaviour::longTrailers(), failed + overAllowance},
      {"40 KB of extensions and trailers", Misbehaviour::longExtensionsAndTrailers(),
       failed + overAllowance},
      {"a trailer ending in a bare LF", Misbehaviour::chunkedBareLineFeeds(),
       failed + "bad line ending'.\n"},
      {"trailers ending in a bare CR", Misbehaviour::chunkedBareCarriageReturns(),
       failed + "bad line ending'.\n"},
      {"a short extension on each record's chunk, and trailers",
       Misbehaviour::chunkExtensionsAndTrailers(), ""},
      // Last: the server makes some 20 MB of this reply, which a sanitizer's
      // allocator keeps in this process, and a program started after it
      // shows this process's memory as its own until it runs.
      {"65,000-byte chunk extensions", Misbehaviour::longChunkExtensions(), failed + overAllowance},
  };
  for (const auto& c : cases) {
    server().behave();
    server().misbehave("cli:getUsers", c.misbehaviour);
    const ProcessResult r = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
    const bool reads = c.err.empty();
    EXPECT_TRUE(r.exitedWith(reads ? 0 : 1)) << c.label << ": " << r.describe();
    EXPECT_EQ(reads ? plain.out : "", r.out) << c.label;
    EXPECT_EQ(c.err, r.err) << c.label;
    EXPECT_LT(r.peakResidentKiB, plain.peakResidentKiB +
                                     static_cast<long>(heap_watch::kFixedHeapBytes / 1024) +
                                     e2e::kPeakResidentNoiseKiB)
        << c.label;
  }
}

TEST_F(HostileServerTest, TheTokenToolRefusesALogonReplyTooLarge) {
  server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  for (const Misbehaviour& misbehaviour :
       {Misbehaviour::hugeContentLength(), Misbehaviour::hugeChunk()}) {
    server().behave();
    server().misbehave("vx:logon", misbehaviour);
    const ProcessResult r = run("VTRXgetToken",
                                {"--cafile", caFile(), "-o", std::to_string(port()), "127.0.0.1",
                                 "CORP\\boss", "quietcloak"},
                                {});
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ("error: the reply of server '127.0.0.1:" + std::to_string(port()) +
                  "' could not be read: HTTP reply body larger than 268435456 bytes\n",
              r.err);
    EXPECT_EQ("", r.out);
  }
}

// What a chunked reply announces costs no more memory than the bytes that
// came: a list of 2,097,151 users or groups, or a string of 16 MiB, in about
// 100 bytes, fails as soon as the body ends.
TEST_F(HostileServerTest, ChunkedOverAnnouncementsTakeNoMoreMemoryThanTheirBytes) {
  server().database().seedDemo();
  const ProcessResult normal = run("VTRXuserList", {"-U"}, cliEnvironment());
  ASSERT_TRUE(normal.exitedWith(0)) << normal.describe();
  ASSERT_GT(normal.peakResidentKiB, 0);
  const std::string shorter = "the reply of server '127.0.0.1:" + std::to_string(port()) +
                              "' could not be read: it holds less than it announces'.\n";
  const struct {
    const char* label;
    std::string method;
    Misbehaviour misbehaviour;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"users",
       "cli:getUsers",
       Misbehaviour::chunkedOverAnnouncedList(),
       {"-U"},
       "error while getting all users. Error was: '" + shorter},
      {"groups",
       "cli:getGroups",
       Misbehaviour::chunkedOverAnnouncedList(),
       {"-G"},
       "error while getting all groups.'" + shorter},
      {"string",
       "cli:getUsers",
       Misbehaviour::chunkedOverAnnouncedString(),
       {"-U"},
       "error while getting all users. Error was: '" + shorter},
  };
  for (const auto& c : cases) {
    server().behave();
    server().misbehave(c.method, c.misbehaviour);
    const ProcessResult r = run("VTRXuserList", c.arguments, cliEnvironment());
    EXPECT_TRUE(r.exitedWith(1)) << c.label << ": " << r.describe();
    EXPECT_EQ(c.err, r.err) << c.label;
    // Filling the announced string would hold 16 MiB more. (Room reserved
    // and never touched does not show here; list_reply_reader_test counts
    // the bytes allocated for an announced list.)
    EXPECT_LT(r.peakResidentKiB, normal.peakResidentKiB + e2e::kPeakResidentNoiseKiB) << c.label;
  }
}

// Framing that HTTP/1.1 allows, on both calls of a listing, and whether it
// ends the connection.
struct AllowedFraming {
  const char* label;
  Misbehaviour misbehaviour;
  bool endsTheConnection;
};

void PrintTo(const AllowedFraming& framing, std::ostream* out) {
  *out << framing.label;
}

const AllowedFraming kAllowedFramings[] = {
    {"InterimRepliesFirst", Misbehaviour::interimReplies(), false},
    {"PrefixNamedHeaders", Misbehaviour::prefixNamedHeaders(), false},
    {"LongHeaderLinesTrickling", Misbehaviour::longHeaderLines(), false},
    {"ConnectionClose", Misbehaviour::connectionClose(), true},
    {"Http10", Misbehaviour::http10(), true},
};

class AllowedFramingTest : public e2e::ServerTest,
                           public testing::WithParamInterface<AllowedFraming> {};

// Framing that HTTP/1.1 allows reads as the plain reply does (100 and 103
// first, headers whose names merely start like framing headers, long
// header lines trickling in, Connection: close, HTTP/1.0): each call is
// sent once, and after a reply that ends the connection the next call goes
// out on a new one.
TEST_P(AllowedFramingTest, FramingThatHttpAllowsReadsAsUsual) {
  const AllowedFraming& c = GetParam();
  server().database().seedDemo();
  const ProcessResult plain = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  ASSERT_TRUE(plain.exitedWith(0)) << plain.describe();
  server().misbehave("cli:getVersion", c.misbehaviour);
  server().misbehave("cli:getUsers", c.misbehaviour);
  const std::size_t before = server().calls().calls().size();
  const ProcessResult r = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(0)) << c.label << ": " << r.describe();
  EXPECT_EQ(plain.out, r.out) << c.label;
  const auto calls = server().calls().calls();
  ASSERT_EQ(before + 2, calls.size()) << c.label << ": each call sent once";
  EXPECT_EQ("cli:getVersion", calls[before].messageName) << c.label;
  EXPECT_EQ("cli:getUsers", calls[before + 1].messageName) << c.label;
  EXPECT_EQ(c.endsTheConnection, calls[before].connection != calls[before + 1].connection)
      << c.label;
}

INSTANTIATE_TEST_SUITE_P(Framings, AllowedFramingTest, testing::ValuesIn(kAllowedFramings),
                         [](const testing::TestParamInfo<AllowedFraming>& info) {
                           return info.param.label;
                         });

// The token tool after a getVersion reply that ends the connection: the
// logon goes out once, on a new connection.
TEST_F(HostileServerTest, TheTokenToolLogsOnAfterAReplyThatEndsTheConnection) {
  server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  server().misbehave("vx:getVersion", Misbehaviour::connectionClose());
  const ProcessResult r = run("VTRXgetToken",
                              {"--cafile", caFile(), "-o", std::to_string(port()), "-t",
                               "127.0.0.1", "CORP\\boss", "quietcloak"},
                              {});
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_NE("", r.out);
  const auto calls = server().calls().calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("vx:logon", calls[1].messageName);
  EXPECT_NE(calls[0].connection, calls[1].connection);
}

// Replies in chunks (here 7 bytes each) read as whole ones, call after call
// on the one connection.
TEST_F(HostileServerTest, ChunkedRepliesOnAKeptAliveConnectionWork) {
  server().database().seedDemo();
  server().misbehave("cli:getVersion", Misbehaviour::chunked(7));
  server().misbehave("cli:getUsers", Misbehaviour::chunked(7));
  const ProcessResult listed = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  ASSERT_TRUE(listed.exitedWith(0)) << listed.describe();
  server().behave();
  const ProcessResult plain = run("VTRXuserList", {"-U", "-c"}, cliEnvironment());
  EXPECT_EQ(plain.out, listed.out);

  server().misbehave("cli:delUser", Misbehaviour::chunked(3));
  const ProcessResult deleted = run("VTRXdelUser", {"demo2"}, cliEnvironment());
  EXPECT_TRUE(deleted.exitedWith(0)) << deleted.describe();
  EXPECT_EQ("user 'demo2' successfully deleted!\n", deleted.out);

  const auto calls = server().calls().calls();
  ASSERT_EQ(6u, calls.size());
  EXPECT_EQ(calls[0].connection, calls[1].connection);
  EXPECT_EQ(calls[4].connection, calls[5].connection);
}

}  // namespace
