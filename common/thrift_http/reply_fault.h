// Why a reply could not be read, as the code that found it classified it:
// one of the kinds below, each holding only what is known of it (a bound, a
// type code, a library's words). The reading of a reply throws it as a
// ReplyFaultError (reply_fault_error.h); the failure of the call
// (CallFailure::UnreadableReply) keeps it, or makes one of the last three
// kinds of another exception, and it is worded with the call's failure
// (common/process/failure_words.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace reply_fault {

// One reply's status line and header lines are longer than bound bytes.
struct HeaderTooLong {
  uint64_t bound = 0;
};

// The status lines and headers of all replies to one request, interim
// replies included, are longer than bound bytes.
struct RequestHeadersTooLong {
  uint64_t bound = 0;
};

// A reply's chunk extensions and trailers together are longer than bound
// bytes.
struct ChunkExtrasTooLong {
  uint64_t bound = 0;
};

// The body is larger than the bound bytes that a client reads.
struct BodyTooLarge {
  uint64_t bound = 0;
};

// A line of the framing ends otherwise than in CR LF.
struct BadLineEnding {};

// A transfer coding other than chunked alone, which no request offers.
struct UnofferedTransferCoding {};

// Boost.Beast's parser refused the framing: its words ("bad chunk").
struct ParserRefusal {
  std::string parserWords;
};

// A field, element, key or value type code that names no Thrift type.
struct UnknownTypeCode {
  int8_t code = 0;
};

// A record of a listing without a name, which is no user or group.
struct NamelessRecord {
  enum class Record { kUser, kGroup };
  Record record = Record::kUser;
};

// A Thrift exception for what was found, in its words ("TProtocolException:
// Exceeded size limit"; "TProtocolException: Invalid data" for a reply to
// another call).
struct ThriftFinding {
  std::string libraryWords;
};

// An exception of a class that none of the above comes as: its what().
struct OtherException {
  std::string words;
};

// Something thrown that is no std::exception, which says nothing.
struct UnknownException {};

}  // namespace reply_fault

using ReplyFault = std::variant<
    reply_fault::HeaderTooLong, reply_fault::RequestHeadersTooLong, reply_fault::ChunkExtrasTooLong,
    reply_fault::BodyTooLarge, reply_fault::BadLineEnding, reply_fault::UnofferedTransferCoding,
    reply_fault::ParserRefusal, reply_fault::UnknownTypeCode, reply_fault::NamelessRecord,
    reply_fault::ThriftFinding, reply_fault::OtherException, reply_fault::UnknownException>;
