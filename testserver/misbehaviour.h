// The ways a test can make the server misbehave on a call, and the plan of
// which call misbehaves how. What each way does on the wire is the table of
// misbehaving_answers.cpp, a row each.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace testserver {

struct Misbehaviour {
  enum class Kind {
    Unauthorized,
    ErrorNumber,
    DropConnection,
    HttpStatus,
    Silent,
    CloseAfterReply,
    VersionNotOne,
    CapabilityUnset,
    CapabilityFalse,
    DripHeaders,
    DripBody,
    HugeContentLength,
    HugeChunk,
    NoErrorNumber,
    EmptyResult,
    ErrorNumberAsText,
    OverAnnouncedList,
    ChunkedOverAnnouncedList,
    ChunkedOverAnnouncedString,
    BothFramings,
    ConnectionClose,
    Http10,
    InterimReplies,
    PrefixNamedHeaders,
    LongHeaderLines,
    Chunked,
    ChunkPerRecord,
    ManyShortHeaderLines,
    BareLineFeeds,
    BareCarriageReturns,
    UnaskedTransferCoding,
    LongChunkExtensions,
    LongTrailers,
    LongExtensionsAndTrailers,
    ChunkedBareLineFeeds,
    ChunkedBareCarriageReturns,
    ChunkExtensionsAndTrailers,
    ReplyBeforeRequest,
    EmptyRecords,
    HtmlPage,
    JsonBody,
    EmptyBody,
    ApplicationException,
    ErrorPage,
  };

  // What the kinds that take arguments hold, one struct each.

  // ErrorNumber: the result's errorNumber and message.
  struct ResultError {
    int32_t errorNumber = 0;
    std::string message;
  };
  // HttpStatus: the status line.
  struct StatusLine {
    unsigned status = 500;
    std::string reason;  // empty: the status's standard phrase
  };
  // DripHeaders and DripBody: so many bytes every interval.
  struct Drip {
    std::chrono::milliseconds interval{0};
    std::size_t bytes = 1;
  };
  // Chunked: the size of each chunk.
  struct ChunkSize {
    std::size_t bytes = 1;
  };
  // ReplyBeforeRequest: the call (e.g. "delUser") whose reply comes early.
  struct EarlyReply {
    std::string nextMethod;
  };
  // EmptyRecords: how many records a list holds.
  struct RecordCount {
    uint32_t records = 2000000;
  };
  // ApplicationException: the TApplicationException's type and text.
  struct ApplicationError {
    int32_t type = 0;
    std::string message;
  };
  // ErrorPage: a status with a page, as a front-end answers: its media
  // type and body, in chunks of chunkBytes (0: with a Content-Length); only
  // the first sentBytes of the body are sent, when given, then the
  // connection waits as if the rest were to come.
  struct Page {
    StatusLine status;
    std::string contentType;
    std::string body;
    std::size_t chunkBytes = 0;
    std::optional<std::size_t> sentBytes;
  };
  using Details = std::variant<std::monostate, ResultError, StatusLine, Drip, ChunkSize, EarlyReply,
                               RecordCount, ApplicationError, Page>;

  Kind kind;
  Details details;

  // The factories, one per kind (the table of misbehaving_answers.cpp says
  // what each does).
  static Misbehaviour unauthorized();
  static Misbehaviour error(int32_t number, std::string message = "");
  static Misbehaviour dropConnection();
  static Misbehaviour httpStatus(unsigned status, std::string reason);
  static Misbehaviour http500();  // httpStatus(500, "Internal Server Error")
  static Misbehaviour silent();
  static Misbehaviour closeAfterReply();
  static Misbehaviour versionNotOne();
  static Misbehaviour capabilityUnset();
  static Misbehaviour capabilityFalse();
  static Misbehaviour dripHeaders(std::chrono::milliseconds interval, std::size_t bytes = 1);
  static Misbehaviour dripBody(std::chrono::milliseconds interval, std::size_t bytes = 1);
  static Misbehaviour hugeContentLength();
  static Misbehaviour hugeChunk();
  static Misbehaviour noErrorNumber();
  static Misbehaviour emptyResult();
  static Misbehaviour errorNumberAsText();
  static Misbehaviour overAnnouncedList();
  static Misbehaviour chunkedOverAnnouncedList();
  static Misbehaviour chunkedOverAnnouncedString();
  static Misbehaviour bothFramings();
  static Misbehaviour connectionClose();
  static Misbehaviour http10();
  static Misbehaviour interimReplies();
  static Misbehaviour prefixNamedHeaders();
  static Misbehaviour longHeaderLines();
  static Misbehaviour chunked(std::size_t chunkBytes);
  static Misbehaviour chunkPerRecord();
  static Misbehaviour manyShortHeaderLines();
  static Misbehaviour bareLineFeeds();
  static Misbehaviour bareCarriageReturns();
  static Misbehaviour unaskedTransferCoding();
  static Misbehaviour longChunkExtensions();
  static Misbehaviour longTrailers();
  static Misbehaviour longExtensionsAndTrailers();
  static Misbehaviour chunkedBareLineFeeds();
  static Misbehaviour chunkedBareCarriageReturns();
  static Misbehaviour chunkExtensionsAndTrailers();
  static Misbehaviour replyBeforeRequest(std::string nextMethod);
  static Misbehaviour emptyRecords(uint32_t records = 2000000);
  static Misbehaviour htmlPage();
  static Misbehaviour jsonBody();
  static Misbehaviour emptyBody();
  static Misbehaviour applicationException(int32_t type, std::string message);
  static Misbehaviour errorPage(unsigned status, std::string reason, std::string contentType,
                                std::string body, std::size_t chunkBytes = 0);
  static Misbehaviour stalledErrorPage(unsigned status, std::string reason, std::string contentType,
                                       std::string body, std::size_t sentBytes);
  // haproxy's own page for 403, as it sends it: no title, a heading and a
  // line.
  static Misbehaviour haproxyForbidden();
};

// Thread-safe: which calls misbehave. Calls are named by their Thrift
// message name, e.g. "cli:delUser" or "vx:logon".
class MisbehaviourPlan {
 public:
  // Misbehave on the `occurrence`-th call (1 = first) to `messageName`,
  // or on every call to it when `occurrence` is 0.
  void add(const std::string& messageName, Misbehaviour misbehaviour, int occurrence = 0);
  // Counts one call to `messageName` and tells how it misbehaves, if at all.
  std::optional<Misbehaviour> onCall(const std::string& messageName);
  // Forgets every rule and every count.
  void clear();

 private:
  struct Rule {
    int occurrence;
    Misbehaviour misbehaviour;
  };
  std::mutex mutex_;
  std::map<std::string, std::vector<Rule>> rules_;
  std::map<std::string, int> counts_;
};

}  // namespace testserver
