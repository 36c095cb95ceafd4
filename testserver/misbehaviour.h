// The ways a test can make the server misbehave on a call, and the plan of
// which call misbehaves how.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testserver {

struct Misbehaviour {
  enum class Kind {
    Unauthorized,     // the call throws the declared Unauthorized
    ErrorNumber,      // the result carries errorNumber and message
    DropConnection,   // the connection is closed without a reply
    HttpStatus,       // HTTP status `status` with the reason phrase `reason`,
                      // as a gateway answers for a server that is down; a
                      // short text body
    Silent,           // the request is read and never answered
    CloseAfterReply,  // the reply is sent as on a kept-alive connection,
                      // then the socket is closed without telling the client
                      // (the end of the stream comes with the reply's last
                      // bytes)
    VersionNotOne,    // getVersion: version 2, capability flag true
    CapabilityUnset,  // getVersion: version 1, capability flag not sent
    CapabilityFalse,  // getVersion: version 1, capability flag false
    // What a hostile server can do to the reply of a call:
    DripHeaders,        // the whole reply trickles, dripBytes every dripInterval
    DripBody,           // the headers at once, then the body trickles
    HugeContentLength,  // Content-Length 4294967295, a few body bytes, then silence
    HugeChunk,          // a chunk announcing 256 MiB + 1, a few bytes, then silence
    NoErrorNumber,      // a result with its message and without errorNumber
    ErrorNumberAsText,  // a result whose errorNumber comes as a string ("0")
    OverAnnouncedList,  // a result whose list (field 3) announces 2,097,152
                        // elements and holds one
    // The same in a chunked reply of about 100 bytes: the list (users or
    // groups) announcing 2,097,151 elements, or the message (field 2)
    // announcing 16 MiB and holding a few bytes.
    ChunkedOverAnnouncedList,
    ChunkedOverAnnouncedString,
    BothFramings,  // the real reply chunked, with a Content-Length as well
    // Not hostile, framing as HTTP/1.1 allows:
    ConnectionClose,     // the real reply says Connection: close; the server then closes
    Http10,              // the real reply as HTTP/1.0 without keep-alive; then closes
    InterimReplies,      // 100 and 103 with framing headers of their own before the reply
    PrefixNamedHeaders,  // Content-Lengthy and Transfer-Encoding-X beside the real framing
    LongHeaderLines,     // four header lines of 15,000 bytes, and the whole reply
                         // trickling in TLS records of one byte
    // Not hostile: the real reply in chunks of dripBytes (chunked encoding).
    Chunked,
    // Not hostile: the real reply chunked with one chunk per element of its
    // list (users or groups), as a server that streams as it serializes.
    ChunkPerRecord,
    // Hostile, and ending in a failed call:
    ManyShortHeaderLines,   // the real reply with some 76 KB of short header lines
    BareLineFeeds,          // the real reply with bare LF line endings in its
                            // header; then the connection is held open
    BareCarriageReturns,    // the same with bare CR line endings
    UnaskedTransferCoding,  // the real reply chunked, with Transfer-Encoding:
                            // gzip, chunked (and not compressed)
    // Chunk framing past its bounds: the real reply chunked
    LongChunkExtensions,        // in chunks of one byte, each chunk line with an
                                // extension of 65,000 bytes
    LongTrailers,               // in one chunk, with some 70 KB of trailers
    LongExtensionsAndTrailers,  // in one chunk with an extension of 40,000
                                // bytes, and some 40 KB of trailers
    ChunkedBareLineFeeds,       // in one chunk, a trailer after the last chunk,
                                // and that trailer and the empty line after it
                                // ending in bare LF; then the connection is held open
    // In one chunk, then two trailers each ending in a bare CR; then the
    // connection is held open.
    ChunkedBareCarriageReturns,
    // Not hostile: the real reply in one chunk per record (as ChunkPerRecord),
    // each chunk line with a short extension, and two trailers.
    ChunkExtensionsAndTrailers,
    // The real reply, then at once a complete success reply (errorNumber 0)
    // to the call named in message (e.g. "delUser"), before that call is
    // written.
    ReplyBeforeRequest,
    // Records without content, about 2 MB of them by default: getUsers and
    // getGroups list `records` (2,000,000) structs holding only their field
    // stop; getUser and getGroup send a user "demo1" or group "Users" whose
    // group or member list holds 500,000 empty strings.
    EmptyRecords,
    // A 200 reply with a correct Content-Length whose body is no Thrift
    // message: a maintenance page (text/html; charset=utf-8), a JSON error
    // (application/json), or nothing (application/x-thrift).
    HtmlPage,
    JsonBody,
    EmptyBody,
    // The server's exception (a T_EXCEPTION reply): a TApplicationException
    // of type errorNumber with message as its text.
    ApplicationException,
  };
  Kind kind;
  int32_t errorNumber = 0;
  std::string message;
  std::size_t dripBytes = 1;
  std::chrono::milliseconds dripInterval{0};
  unsigned status = 500;       // of HttpStatus
  std::string reason;          // of HttpStatus; empty: the status's standard phrase
  uint32_t records = 2000000;  // of EmptyRecords

  explicit Misbehaviour(Kind kind, int32_t errorNumber = 0, std::string message = "")
      : kind(kind), errorNumber(errorNumber), message(std::move(message)) {}

  static Misbehaviour unauthorized() { return Misbehaviour(Kind::Unauthorized); }
  static Misbehaviour error(int32_t number, std::string message = "") {
    return Misbehaviour(Kind::ErrorNumber, number, std::move(message));
  }
  static Misbehaviour dropConnection() { return Misbehaviour(Kind::DropConnection); }
  static Misbehaviour http500() { return httpStatus(500, "Internal Server Error"); }
  static Misbehaviour httpStatus(unsigned status, std::string reason) {
    Misbehaviour misbehaviour(Kind::HttpStatus);
    misbehaviour.status = status;
    misbehaviour.reason = std::move(reason);
    return misbehaviour;
  }
  static Misbehaviour silent() { return Misbehaviour(Kind::Silent); }
  static Misbehaviour closeAfterReply() { return Misbehaviour(Kind::CloseAfterReply); }
  static Misbehaviour versionNotOne() { return Misbehaviour(Kind::VersionNotOne); }
  static Misbehaviour capabilityUnset() { return Misbehaviour(Kind::CapabilityUnset); }
  static Misbehaviour capabilityFalse() { return Misbehaviour(Kind::CapabilityFalse); }
  static Misbehaviour dripHeaders(std::chrono::milliseconds interval, std::size_t bytes = 1) {
    return drip(Kind::DripHeaders, interval, bytes);
  }
  static Misbehaviour dripBody(std::chrono::milliseconds interval, std::size_t bytes = 1) {
    return drip(Kind::DripBody, interval, bytes);
  }
  static Misbehaviour hugeContentLength() { return Misbehaviour(Kind::HugeContentLength); }
  static Misbehaviour hugeChunk() { return Misbehaviour(Kind::HugeChunk); }
  static Misbehaviour noErrorNumber() { return Misbehaviour(Kind::NoErrorNumber); }
  static Misbehaviour errorNumberAsText() { return Misbehaviour(Kind::ErrorNumberAsText); }
  static Misbehaviour overAnnouncedList() { return Misbehaviour(Kind::OverAnnouncedList); }
  static Misbehaviour chunkedOverAnnouncedList() {
    return Misbehaviour(Kind::ChunkedOverAnnouncedList);
  }
  static Misbehaviour chunkedOverAnnouncedString() {
    return Misbehaviour(Kind::ChunkedOverAnnouncedString);
  }
  static Misbehaviour bothFramings() { return Misbehaviour(Kind::BothFramings); }
  static Misbehaviour connectionClose() { return Misbehaviour(Kind::ConnectionClose); }
  static Misbehaviour http10() { return Misbehaviour(Kind::Http10); }
  static Misbehaviour interimReplies() { return Misbehaviour(Kind::InterimReplies); }
  static Misbehaviour prefixNamedHeaders() { return Misbehaviour(Kind::PrefixNamedHeaders); }
  static Misbehaviour longHeaderLines() { return Misbehaviour(Kind::LongHeaderLines); }
  static Misbehaviour chunked(std::size_t chunkBytes) {
    return drip(Kind::Chunked, std::chrono::milliseconds(0), chunkBytes);
  }
  static Misbehaviour chunkPerRecord() { return Misbehaviour(Kind::ChunkPerRecord); }
  static Misbehaviour manyShortHeaderLines() { return Misbehaviour(Kind::ManyShortHeaderLines); }
  static Misbehaviour bareLineFeeds() { return Misbehaviour(Kind::BareLineFeeds); }
  static Misbehaviour bareCarriageReturns() { return Misbehaviour(Kind::BareCarriageReturns); }
  static Misbehaviour unaskedTransferCoding() { return Misbehaviour(Kind::UnaskedTransferCoding); }
  static Misbehaviour longChunkExtensions() { return Misbehaviour(Kind::LongChunkExtensions); }
  static Misbehaviour longTrailers() { return Misbehaviour(Kind::LongTrailers); }
  static Misbehaviour longExtensionsAndTrailers() {
    return Misbehaviour(Kind::LongExtensionsAndTrailers);
  }
  static Misbehaviour chunkedBareLineFeeds() { return Misbehaviour(Kind::ChunkedBareLineFeeds); }
  static Misbehaviour chunkedBareCarriageReturns() {
    return Misbehaviour(Kind::ChunkedBareCarriageReturns);
  }
  static Misbehaviour chunkExtensionsAndTrailers() {
    return Misbehaviour(Kind::ChunkExtensionsAndTrailers);
  }
  static Misbehaviour replyBeforeRequest(std::string nextMethod) {
    return Misbehaviour(Kind::ReplyBeforeRequest, 0, std::move(nextMethod));
  }
  static Misbehaviour htmlPage() { return Misbehaviour(Kind::HtmlPage); }
  static Misbehaviour jsonBody() { return Misbehaviour(Kind::JsonBody); }
  static Misbehaviour emptyBody() { return Misbehaviour(Kind::EmptyBody); }
  static Misbehaviour applicationException(int32_t type, std::string message) {
    return Misbehaviour(Kind::ApplicationException, type, std::move(message));
  }
  static Misbehaviour emptyRecords(uint32_t records = 2000000) {
    Misbehaviour misbehaviour(Kind::EmptyRecords);
    misbehaviour.records = records;
    return misbehaviour;
  }

  // True when the call gets no Thrift reply of the handler's making.
  bool replacesReply() const {
    return kind == Kind::DropConnection || kind == Kind::HttpStatus || kind == Kind::Silent ||
           kind == Kind::CapabilityUnset || kind == Kind::HugeContentLength ||
           kind == Kind::HugeChunk || kind == Kind::NoErrorNumber ||
           kind == Kind::ErrorNumberAsText || kind == Kind::OverAnnouncedList ||
           kind == Kind::ChunkedOverAnnouncedList || kind == Kind::ChunkedOverAnnouncedString ||
           kind == Kind::BothFramings || kind == Kind::EmptyRecords || kind == Kind::HtmlPage ||
           kind == Kind::JsonBody || kind == Kind::EmptyBody || kind == Kind::ApplicationException;
  }

 private:
  static Misbehaviour drip(Kind kind, std::chrono::milliseconds interval, std::size_t bytes) {
    Misbehaviour misbehaviour(kind);
    misbehaviour.dripInterval = interval;
    misbehaviour.dripBytes = bytes;
    return misbehaviour;
  }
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
