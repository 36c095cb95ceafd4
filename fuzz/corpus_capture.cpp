// Writes the fuzz corpus into a folder (fuzz/corpus): the bytes the test
// server sends for every call of both connections, taken from its own
// request dispatcher and written as its HTTP layer writes them (Boost.Beast,
// Content-Length, keep-alive), and one input for each known reply fault,
// built on those real replies.
//
//   fuzz_corpus_capture fuzz/corpus
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TVirtualTransport.h>
#include <boost/beast/http.hpp>

#include "fuzz/admin_session.h"
#include "fuzz/cli_session.h"
#include "fuzz/reply_harness.h"
#include "testserver/request_dispatcher.h"

namespace fs = std::filesystem;
using reply_harness::kNextRequest;
namespace http = boost::beast::http;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TType;

namespace {

// The test server in memory: each request the client flushes goes to the
// request dispatcher, and its answer is what the next reads return. Keeps
// every byte it answered, and each answer's body.
class DispatchingTransport
    : public apache::thrift::transport::TVirtualTransport<DispatchingTransport> {
 public:
  explicit DispatchingTransport(testserver::ServerState& state) : dispatcher_(state) {}

  bool isOpen() const override { return true; }
  void open() override {}
  void close() override {}

  void write(const uint8_t* buf, uint32_t len) {
    request_.append(reinterpret_cast<const char*>(buf), len);
  }

  void flush() override {
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(request_), error);
    request_.clear();
    auto request = parser.release();
    const testserver::HttpAnswer dispatched = dispatcher_.dispatch(
        {1, std::string(request.method_string()), std::string(request.target()),
         std::string(request[http::field::host]), request.body()});
    // The captured calls are all answered with a response.
    const auto& answer = std::get<testserver::HttpResponse>(dispatched);
    http::response<http::string_body> response(static_cast<http::status>(answer.status),
                                               request.version());
    response.set(http::field::server, "VTRXtestServer");
    response.set(http::field::content_type, answer.contentType);
    response.keep_alive(request.keep_alive());
    response.body() = answer.body;
    response.prepare_payload();
    std::ostringstream bytes;
    bytes << response;
    replies_.push_back(bytes.str());
    bodies_.push_back(answer.body);
    outgoing_ += bytes.str();
  }

  uint32_t read(uint8_t* buf, uint32_t len) {
    const auto give = static_cast<uint32_t>(std::min<std::size_t>(len, outgoing_.size() - sent_));
    std::memcpy(buf, outgoing_.data() + sent_, give);
    sent_ += give;
    return give;
  }

  const std::vector<std::string>& replies() const { return replies_; }
  const std::vector<std::string>& bodies() const { return bodies_; }

 private:
  testserver::RequestDispatcher dispatcher_;
  std::string request_;
  std::string outgoing_;
  std::size_t sent_ = 0;
  std::vector<std::string> replies_;
  std::vector<std::string> bodies_;
};

std::unique_ptr<testserver::ServerState> demoServer() {
  auto state = std::make_unique<testserver::ServerState>();
  state->database.seedDemo();
  state->accounts.addSession("fuzz-session");
  return state;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  std::cout << path.string() << " (" << bytes.size() << " bytes)\n";
}

std::string selector(int call, bool versionFirst) {
  return std::string(1, static_cast<char>(call | (versionFirst ? 0x80 : 0)));
}

// A reply with one more header line after its status line.
std::string withHeader(const std::string& reply, const std::string& line) {
  const auto end = reply.find("\r\n") + 2;
  return reply.substr(0, end) + line + "\r\n" + reply.substr(end);
}

// The replies of one kept-alive connection, each sent once its request is
// written.
std::string oneConnection(const std::vector<std::string>& replies) {
  std::string bytes;
  for (const auto& reply : replies) {
    bytes += (bytes.empty() ? "" : kNextRequest) + reply;
  }
  return bytes;
}

std::string headOf(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n\r\n"));
}

// The head of reply without its Content-Length line.
std::string headWithoutLength(const std::string& reply) {
  std::string head = headOf(reply);
  const auto at = head.find("\r\nContent-Length:");
  const auto next = head.find("\r\n", at + 2);
  return head.substr(0, at) + (next == std::string::npos ? "" : head.substr(next));
}

std::string oneChunk(const std::string& body) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// The start of a reply body to `method` whose field `field` (of UsersResult,
// GroupsResult, UserResult) announces more than the body holds: a list of
// elements of elementType, or a string.
std::string overAnnouncingBody(const std::string& method, int16_t field, TType fieldType,
                               TType elementType) {
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  out.writeMessageBegin(method, apache::thrift::protocol::T_REPLY, 0);
  out.writeStructBegin("result");
  out.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
  out.writeStructBegin("success");
  out.writeFieldBegin("errorNumber", apache::thrift::protocol::T_I32, 1);
  out.writeI32(0);
  out.writeFieldBegin("announced", fieldType, field);
  if (fieldType == apache::thrift::protocol::T_LIST) {
    out.writeListBegin(elementType, 2097151);
  } else {
    out.writeI32(16 * 1024 * 1024 - 1);
  }
  return buffer->getBufferAsString() + std::string(8, 'x');
}

// What the test server of `state` sends on a CLI connection that makes
// `call`, after getVersion with versionFirst.
std::shared_ptr<DispatchingTransport> cliSession(testserver::ServerState& state, int call,
                                                 bool versionFirst) {
  auto transport = std::make_shared<DispatchingTransport>(state);
  runCliSession(transport, call, versionFirst);
  return transport;
}

// The same on the admin connection, which makes getVersion, then logs on.
std::shared_ptr<DispatchingTransport> adminLogon(testserver::ServerState& state) {
  auto transport = std::make_shared<DispatchingTransport>(state);
  runAdminSession(transport, AdminCalls::GetVersionThenLogon);
  return transport;
}

std::string adminSelector(AdminCalls calls) {
  return std::string(1, static_cast<char>(calls));
}

// An input of the CLI reply target for a known fault.
void writeFault(const fs::path& corpus, const std::string& name, const std::string& bytes) {
  writeFile(corpus / "cli_reply" / ("fault-" + name), bytes);
}

const int kDelUser = 2;
const int kGetUsers = 10;

// The test server's replies to each CLI call after getVersion, by call: as
// its HTTP layer writes them, and their bodies.
struct RealReplies {
  std::vector<std::string> whole = std::vector<std::string>(kCliCallCount);
  std::vector<std::string> bodies = std::vector<std::string>(kCliCallCount);
};

// Every CLI call after getVersion, as the programs make them, in the reply
// target, and its reply's body in the framing target.
RealReplies captureCliCalls(const fs::path& corpus) {
  RealReplies real;
  for (int call = 0; call < kCliCallCount; ++call) {
    auto state = demoServer();
    auto transport = cliSession(*state, call, true);
    writeFile(corpus / "cli_reply" / (std::to_string(call) + "-" + cliCallName(call)),
              selector(call, true) + oneConnection(transport->replies()));
    real.whole[call] = transport->replies().back();
    real.bodies[call] = transport->bodies().back();
    // The same body in the framing target, in a different chunk layout for each call.
    const std::string layout{static_cast<char>(0x80 | call), static_cast<char>(0x20 | (call % 4)),
                             static_cast<char>(call * 7 % 32), static_cast<char>(call * 19 % 256)};
    writeFile(corpus / "reply_framing" / (std::to_string(call) + "-" + cliCallName(call)),
              layout + real.bodies[call]);
  }
  return real;
}

// A session that is not accepted: the Unauthorized reply.
void captureUnauthorized(const fs::path& corpus) {
  testserver::ServerState state;
  auto transport = cliSession(state, kGetUsers, false);
  writeFile(corpus / "cli_reply" / "unauthorized-getUsers",
            selector(kGetUsers, false) + transport->replies().back());
}

// The admin service: getVersion and logon, accepted and refused.
void captureAdminLogons(const fs::path& corpus) {
  for (const bool administrator : {true, false}) {
    auto state = demoServer();
    if (administrator) {
      state->accounts.addAdministrator("example", "admin", "secret");
      state->accounts.queueSession("0123456789abcdef0123456789abcdef");
    }
    auto transport = adminLogon(*state);
    writeFile(corpus / "admin_reply" / (administrator ? "getVersion-logon" : "getVersion-refused"),
              adminSelector(AdminCalls::GetVersionThenLogon) + oneConnection(transport->replies()));
  }
}

// Faults of the replies on one connection: the getVersion reply with a long
// header line or Connection: close before the next, and a reply sent before
// its request.
void writeConnectionFaults(const fs::path& corpus, const RealReplies& real) {
  const std::string& version = real.whole[0];
  const std::string& users = real.whole[kGetUsers];
  writeFault(corpus, "long-header-line",
             selector(kGetUsers, true) +
                 withHeader(version, "X-Padding: " + std::string(16000, 'a')) + kNextRequest +
                 users);
  writeFault(corpus, "connection-close-then-second-reply",
             selector(kGetUsers, true) + withHeader(version, "Connection: close") +
                 reply_harness::kNextConnection + users);
  // Bytes after such a reply on the same connection belong to no request:
  // the next call reads its reply from the new connection, here empty.
  writeFile(corpus / "cli_reply" / "connection-close-then-bytes-on-the-same-connection",
            selector(kGetUsers, true) + withHeader(version, "Connection: close") + users);
  // A success reply to delUser sent with the getVersion reply, before
  // delUser is written: the client drops it with the connection, and the
  // real reply (here refused: the user is gone) comes on the next.
  auto state = demoServer();
  state->database.delUser("demo2");
  auto transport = cliSession(*state, kDelUser, true);
  writeFault(corpus, "reply-before-request",
             selector(kDelUser, true) + version + real.whole[kDelUser] + kNextRequest +
                 real.whole[kDelUser] + reply_harness::kNextConnection +
                 transport->replies().back());
}

// Faults of the framing headers of the getUsers reply: interim replies
// before it, both framings, headers whose names start as a framing
// header's, a NUL inside a length.
void writeFramingHeaderFaults(const fs::path& corpus, const RealReplies& real) {
  const std::string& users = real.whole[kGetUsers];
  const std::string& body = real.bodies[kGetUsers];
  const std::string start = selector(kGetUsers, false);
  writeFault(corpus, "103-before-reply",
             start + "HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n" + users);
  writeFault(corpus, "100-headers-before-reply",
             start + "HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\n" + users);
  writeFault(corpus, "both-framing-headers-length-last",
             start + headWithoutLength(users) +
                 "\r\nTransfer-Encoding: chunked\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + oneChunk(body));
  writeFault(corpus, "both-framing-headers-chunked-last",
             start + headOf(users) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + oneChunk(body));
  writeFault(corpus, "prefix-named-content-length",
             start + withHeader(users, "Content-Lengthy: 3"));
  writeFault(corpus, "prefix-named-transfer-encoding",
             start + withHeader(users, "Transfer-Encoding-X: chunked"));
  writeFault(corpus, "nul-inside-content-length",
             start + headWithoutLength(users) + "\r\nContent-Length: " +
                 std::to_string(body.size()) + std::string(1, '\0') + "7\r\n\r\n" + body);
  std::string chunk = oneChunk(body);
  chunk.insert(chunk.find("\r\n"), std::string(1, '\0') + "0");
  writeFault(corpus, "nul-inside-chunk-size",
             start + headWithoutLength(users) + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk);
}

// Framing that a hostile server can send: some 76 KB of short header
// lines, over the 64 KiB of one reply's headers; bare LF, or bare CR, line
// endings; a transfer coding that no request offered.
void writeHostileHeaderFaults(const fs::path& corpus, const RealReplies& real) {
  const std::string& users = real.whole[kGetUsers];
  const std::string& body = real.bodies[kGetUsers];
  std::string shortLines;
  for (int line = 0; shortLines.size() < 76000; ++line) {
    shortLines += "X-Filler-" + std::to_string(line) + ": short\r\n";
  }
  shortLines.resize(shortLines.size() - 2);
  writeFault(corpus, "many-short-header-lines",
             selector(kGetUsers, false) + withHeader(users, shortLines));
  std::string head = headOf(users) + "\r\n\r\n";
  for (auto at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at)) {
    head.erase(at, 1);
  }
  writeFault(corpus, "bare-line-feeds", selector(kGetUsers, false) + head + body);
  std::replace(head.begin(), head.end(), '\n', '\r');
  writeFault(corpus, "bare-carriage-returns", selector(kGetUsers, false) + head + body);
  writeFault(corpus, "gzip-chunked-transfer-coding",
             selector(kGetUsers, false) + headWithoutLength(users) +
                 "\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + oneChunk(body));
}

// A listing of some 225 KB in chunks of one byte: more than 1 MiB of
// chunk lines, which count against no bound of the headers. The same
// listing of 70 KB with an extension on each chunk: some 770 KB of
// extensions, over their allowance of 64 KiB per reply.
void captureLongChunkedListings(const fs::path& corpus) {
  for (const auto& [name, users, layout] :
       {std::tuple{"fault-chunk-lines-over-a-mebibyte", 2500, 0x10},
        std::tuple{"fault-chunk-extensions-over-their-allowance", 1000, 0x11}}) {
    auto state = demoServer();
    state->database.seedNumberedUsers(users);
    auto transport = cliSession(*state, kGetUsers, false);
    writeFile(corpus / "reply_framing" / name,
              std::string{static_cast<char>(kGetUsers), static_cast<char>(layout), 0} +
                  transport->bodies().back());
  }
}

// Chunk framing past its bounds in the framing target: extensions padded
// to 4,000 bytes on each of 15 chunks and on the last, within their
// allowance alone, and a padded trailer that takes them past it; a bare
// LF, or CR, after the last chunk line and the trailer. False when the
// listing of the demo users no longer fits 15 chunks.
bool writeChunkBoundFaultsOfTheFramingTarget(const fs::path& corpus, const RealReplies& real) {
  const std::string& body = real.bodies[kGetUsers];
  const std::size_t rest = body.size() - 13;
  if (rest < 2 || rest > 512) {
    std::cerr << "the listing of the demo users no longer fits 15 chunks\n";
    return false;
  }
  std::string sizes(13, '\0');
  sizes += static_cast<char>((rest + 1) / 2 - 1);
  sizes += static_cast<char>(rest - (rest + 1) / 2 - 1);
  writeFile(corpus / "reply_framing" / "fault-padded-extensions-and-trailer-over-their-allowance",
            std::string{static_cast<char>(kGetUsers), static_cast<char>(0xf7)} + sizes + body);
  writeFile(corpus / "reply_framing" / "fault-bare-line-feeds-after-the-last-chunk",
            std::string{static_cast<char>(kGetUsers), 0x0a} + body);
  writeFile(corpus / "reply_framing" / "fault-bare-carriage-returns-after-the-last-chunk",
            std::string{static_cast<char>(0x40 | kGetUsers), 0x0a} + body);
  return true;
}

// The same faults as a server sends them, and bare LFs in each place of
// the chunk framing, bare CRs in two: 30,000-byte extensions on chunks of one byte, some
// 70 KB of trailers, 40 KB of extensions with 40 KB of trailers.
void writeChunkFramingFaults(const fs::path& corpus, const RealReplies& real) {
  const std::string& body = real.bodies[kGetUsers];
  const std::string head = selector(kGetUsers, false) + headWithoutLength(real.whole[kGetUsers]) +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string trailers;
  for (int line = 0; trailers.size() < 70000; ++line) {
    trailers += "X-Trailer-" + std::to_string(line) + ": " + std::string(1000, 't') + "\r\n";
  }
  std::string extended;
  for (std::size_t at = 0; at < 3; ++at) {
    extended += "1;e=" + std::string(30000, 'e') + "\r\n" + body.substr(at, 1) + "\r\n";
  }
  writeFault(corpus, "long-chunk-extensions", head + extended + oneChunk(body.substr(3)));
  std::string trailed = oneChunk(body);
  writeFault(corpus, "long-trailers", head + trailed.insert(trailed.size() - 2, trailers));
  trailed = oneChunk(body);
  trailed.insert(trailed.size() - 2, trailers.substr(0, 40000));
  trailed.insert(trailed.find("\r\n"), ";e=" + std::string(40000, 'e'));
  writeFault(corpus, "long-extensions-and-trailers", head + trailed);
  const std::string chunk = oneChunk(body);
  const std::string lastChunk = "\r\n0\r\n\r\n";
  const std::string data = chunk.substr(0, chunk.size() - lastChunk.size());
  writeFault(corpus, "bare-line-feed-ending-a-chunk-size",
             head + std::string(chunk).replace(chunk.find("\r\n"), 2, "\n"));
  writeFault(corpus, "bare-line-feed-after-the-last-chunk", head + data + "\r\n0\r\n\n");
  writeFault(corpus, "bare-line-feed-ending-a-trailer",
             head + data + "\r\n0\r\nX-Checksum: none\n\r\n");
  writeFault(corpus, "bare-carriage-return-ending-a-chunk-size",
             head + std::string(chunk).replace(chunk.find("\r\n"), 2, "\r"));
  writeFault(corpus, "bare-carriage-returns-ending-trailers",
             head + data + "\r\n0\r\nX-Checksum: none\rX-Records: sent\r");
}

// A list of users, of groups, a string announced beyond the bytes that
// come: chunked, under a Content-Length larger than those bytes, and under
// an honest one.
void writeOverAnnouncements(const fs::path& corpus, const RealReplies& real) {
  const struct {
    const char* name;
    int call;
    const char* method;
    int16_t field;
    TType fieldType;
    TType elementType;
  } announcing[] = {
      {"users", 10, "getUsers", 3, apache::thrift::protocol::T_LIST,
       apache::thrift::protocol::T_STRUCT},
      {"groups", 12, "getGroups", 3, apache::thrift::protocol::T_LIST,
       apache::thrift::protocol::T_STRUCT},
      {"string", 9, "getUser", 2, apache::thrift::protocol::T_STRING,
       apache::thrift::protocol::T_STOP},
  };
  for (const auto& a : announcing) {
    const std::string body = overAnnouncingBody(a.method, a.field, a.fieldType, a.elementType);
    const std::string name = std::string("fault-chunked-overannounced-") + a.name;
    writeFile(corpus / "cli_reply" / name,
              selector(a.call, false) + headWithoutLength(real.whole[a.call]) +
                  "\r\nTransfer-Encoding: chunked\r\n\r\n" + oneChunk(body));
    writeFile(corpus / "reply_framing" / name,
              std::string{static_cast<char>(a.call), 0x10, 40} + body);
    // A Content-Length larger than the bytes that come: the same fault.
    writeFile(
        corpus / "cli_reply" / (std::string("fault-content-length-larger-than-sent-") + a.name),
        selector(a.call, false) + headWithoutLength(real.whole[a.call]) +
            "\r\nContent-Length: 100000000\r\n\r\n" + body);
    // The same with an honest Content-Length is refused without reserving.
    writeFile(corpus / "cli_reply" / (std::string("overannounced-") + a.name),
              selector(a.call, false) + headWithoutLength(real.whole[a.call]) +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
}

// Records without content: 20,000 users or groups of one byte each, more
// than the heap bound allows for their bytes if each became a record of
// the model.
void captureEmptyRecords(const fs::path& corpus) {
  for (const auto& [name, call, method] :
       {std::tuple{"users", 10, "cli:getUsers"}, std::tuple{"groups", 12, "cli:getGroups"}}) {
    auto state = demoServer();
    state->misbehaviour.add(method, testserver::Misbehaviour::emptyRecords(20000));
    auto transport = cliSession(*state, call, false);
    writeFile(corpus / "cli_reply" / (std::string("fault-empty-records-") + name),
              selector(call, false) + transport->replies().back());
  }
}

// The reply's own name announced at 16 MiB, under a Content-Length
// larger than the bytes that come.
void writeAdminOverAnnouncedName(const fs::path& corpus) {
  writeFile(corpus / "admin_reply" / "fault-content-length-larger-than-sent-name",
            adminSelector(AdminCalls::GetVersion) +
                "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" +
                std::string("\x80\x01\x00\x02\x00\xff\xff\xffgetVersion", 18));
}

// Replies that are no Thrift message, under a correct Content-Length (a
// maintenance page, a JSON error, an empty body), and the server's
// exception of type missing result: the test server's own answers to
// delUser after getVersion, and to the log-on.
void captureNotThriftReplies(const fs::path& corpus) {
  const std::pair<const char*, testserver::Misbehaviour> notAnswers[] = {
      {"html-page", testserver::Misbehaviour::htmlPage()},
      {"json-body", testserver::Misbehaviour::jsonBody()},
      {"empty-body", testserver::Misbehaviour::emptyBody()},
      {"server-exception-missing-result",
       testserver::Misbehaviour::applicationException(5, "backend says no")},
  };
  for (const auto& [name, misbehaviour] : notAnswers) {
    {
      auto state = demoServer();
      state->misbehaviour.add("cli:delUser", misbehaviour);
      auto transport = cliSession(*state, kDelUser, true);
      writeFault(corpus, name, selector(kDelUser, true) + oneConnection(transport->replies()));
    }
    auto state = demoServer();
    state->accounts.addAdministrator("example", "admin", "secret");
    state->misbehaviour.add("vx:logon", misbehaviour);
    auto transport = adminLogon(*state);
    writeFile(corpus / "admin_reply" / (std::string("fault-") + name + "-logon"),
              adminSelector(AdminCalls::GetVersionThenLogon) + oneConnection(transport->replies()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_corpus_capture <corpus folder>\n";
    return 2;
  }
  const fs::path corpus = argv[1];
  // The test server's real replies, each in the corpus.
  const RealReplies real = captureCliCalls(corpus);
  captureUnauthorized(corpus);
  captureAdminLogons(corpus);
  // One input for each known fault, on the real replies.
  writeConnectionFaults(corpus, real);
  writeFramingHeaderFaults(corpus, real);
  writeHostileHeaderFaults(corpus, real);
  captureLongChunkedListings(corpus);
  if (!writeChunkBoundFaultsOfTheFramingTarget(corpus, real))
    return 1;
  writeChunkFramingFaults(corpus, real);
  writeOverAnnouncements(corpus, real);
  captureEmptyRecords(corpus);
  writeAdminOverAnnouncedName(corpus);
  captureNotThriftReplies(corpus);
  return 0;
}
