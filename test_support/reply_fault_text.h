// How tests name what a reading of a reply threw: a reply fault as its kind
// and data ("HeaderTooLong 65536", "ParserRefusal bad chunk"), anything
// else by its what(), so that a table of cases compares a failure with the
// one it expects in one string, and a failed comparison shows both. These
// are no user's words: those are the failure words' (failure_words.h).
#pragma once

#include <exception>
#include <iterator>
#include <string>
#include <variant>

#include "common/thrift_http/reply_fault_error.h"

namespace test_support {

namespace reply_fault_text {

inline std::string dataOf(const reply_fault::HeaderTooLong& f) {
  return std::to_string(f.bound);
}
inline std::string dataOf(const reply_fault::RequestHeadersTooLong& f) {
  return std::to_string(f.bound);
}
inline std::string dataOf(const reply_fault::ChunkExtrasTooLong& f) {
  return std::to_string(f.bound);
}
inline std::string dataOf(const reply_fault::BodyTooLarge& f) {
  return std::to_string(f.bound);
}
inline std::string dataOf(const reply_fault::ParserRefusal& f) {
  return f.parserWords;
}
inline std::string dataOf(const reply_fault::UnknownTypeCode& f) {
  return std::to_string(f.code);
}
inline std::string dataOf(const reply_fault::NamelessRecord& f) {
  return f.record == reply_fault::NamelessRecord::Record::kUser ? "user" : "group";
}
inline std::string dataOf(const reply_fault::ThriftFinding& f) {
  return f.libraryWords;
}
inline std::string dataOf(const reply_fault::OtherException& f) {
  return f.words;
}
// The kinds that hold nothing.
template <typename Fault>
std::string dataOf(const Fault& /*fault*/) {
  return "";
}

}  // namespace reply_fault_text

// The kind of fault, and its data after a blank when it holds any.
inline std::string faultText(const ReplyFault& fault) {
  static const char* const kKinds[] = {
      "HeaderTooLong",  "RequestHeadersTooLong",   "ChunkExtrasTooLong", "BodyTooLarge",
      "BadLineEnding",  "UnofferedTransferCoding", "ParserRefusal",      "UnknownTypeCode",
      "NamelessRecord", "ThriftFinding",           "OtherException",     "UnknownException"};
  static_assert(std::size(kKinds) == std::variant_size_v<ReplyFault>, "a name for each kind");
  const std::string data =
      std::visit([](const auto& f) { return reply_fault_text::dataOf(f); }, fault);
  return kKinds[fault.index()] + (data.empty() ? "" : " " + data);
}

// What error is: the text of its fault for a ReplyFaultError, else its
// what().
inline std::string thrownText(const std::exception& error) {
  if (const auto* faulty = dynamic_cast<const ReplyFaultError*>(&error)) {
    return faultText(faulty->fault());
  }
  return error.what();
}

}  // namespace test_support
