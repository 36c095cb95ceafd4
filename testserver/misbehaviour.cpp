/*
 * Builds Misbehaviour values, each a Kind paired with the detail that kind needs (an error, a
 * status line, a drip rate, a chunk size, a page or a count), and keeps a plan saying which calls
 * should misbehave. MisbehaviourPlan::add files rules under a message name, onCall counts every
 * call to that name and picks the rule for that call, and clear forgets both rules and counts. All
 * three take the same mutex, so they may be called from different threads.
 */
#include "testserver/misbehaviour.h"

#include <utility>

namespace testserver {

Misbehaviour Misbehaviour::unauthorized() {
  // Kinds that carry no detail pass an empty brace list for the payload.
  return {Kind::Unauthorized, {}};
}

Misbehaviour Misbehaviour::error(int32_t number, std::string message) {
  return {Kind::ErrorNumber, ResultError{number, std::move(message)}};
}

Misbehaviour Misbehaviour::dropConnection() {
  return {Kind::DropConnection, {}};
}

Misbehaviour Misbehaviour::httpStatus(unsigned status, std::string reason) {
  return {Kind::HttpStatus, StatusLine{status, std::move(reason)}};
}

Misbehaviour Misbehaviour::http500() {
  // Yields Kind::HttpStatus rather than a kind of its own, so it is matched exactly like
  // httpStatus(500, ...).
  return httpStatus(500, "Internal Server Error");
}

Misbehaviour Misbehaviour::silent() {
  return {Kind::Silent, {}};
}

Misbehaviour Misbehaviour::closeAfterReply() {
  return {Kind::CloseAfterReply, {}};
}

Misbehaviour Misbehaviour::versionNotOne() {
  return {Kind::VersionNotOne, {}};
}

Misbehaviour Misbehaviour::capabilityUnset() {
  return {Kind::CapabilityUnset, {}};
}

Misbehaviour Misbehaviour::capabilityFalse() {
  return {Kind::CapabilityFalse, {}};
}

Misbehaviour Misbehaviour::dripHeaders(std::chrono::milliseconds interval, std::size_t bytes) {
  return {Kind::DripHeaders, Drip{interval, bytes}};
}

Misbehaviour Misbehaviour::dripBody(std::chrono::milliseconds interval, std::size_t bytes) {
  return {Kind::DripBody, Drip{interval, bytes}};
}

Misbehaviour Misbehaviour::hugeContentLength() {
  return {Kind::HugeContentLength, {}};
}

Misbehaviour Misbehaviour::hugeChunk() {
  return {Kind::HugeChunk, {}};
}

Misbehaviour Misbehaviour::noErrorNumber() {
  return {Kind::NoErrorNumber, {}};
}

Misbehaviour Misbehaviour::emptyResult() {
  return {Kind::EmptyResult, {}};
}

Misbehaviour Misbehaviour::errorNumberAsText() {
  return {Kind::ErrorNumberAsText, {}};
}

Misbehaviour Misbehaviour::overAnnouncedList() {
  return {Kind::OverAnnouncedList, {}};
}

Misbehaviour Misbehaviour::chunkedOverAnnouncedList() {
  return {Kind::ChunkedOverAnnouncedList, {}};
}

Misbehaviour Misbehaviour::chunkedOverAnnouncedString() {
  return {Kind::ChunkedOverAnnouncedString, {}};
}

Misbehaviour Misbehaviour::bothFramings() {
  return {Kind::BothFramings, {}};
}

Misbehaviour Misbehaviour::connectionClose() {
  return {Kind::ConnectionClose, {}};
}

Misbehaviour Misbehaviour::http10() {
  return {Kind::Http10, {}};
}

Misbehaviour Misbehaviour::interimReplies() {
  return {Kind::InterimReplies, {}};
}

Misbehaviour Misbehaviour::prefixNamedHeaders() {
  return {Kind::PrefixNamedHeaders, {}};
}

Misbehaviour Misbehaviour::longHeaderLines() {
  return {Kind::LongHeaderLines, {}};
}

Misbehaviour Misbehaviour::chunked(std::size_t chunkBytes) {
  return {Kind::Chunked, ChunkSize{chunkBytes}};
}

Misbehaviour Misbehaviour::chunkPerRecord() {
  return {Kind::ChunkPerRecord, {}};
}

Misbehaviour Misbehaviour::manyShortHeaderLines() {
  return {Kind::ManyShortHeaderLines, {}};
}

Misbehaviour Misbehaviour::bareLineFeeds() {
  return {Kind::BareLineFeeds, {}};
}

Misbehaviour Misbehaviour::bareCarriageReturns() {
  return {Kind::BareCarriageReturns, {}};
}

Misbehaviour Misbehaviour::unaskedTransferCoding() {
  return {Kind::UnaskedTransferCoding, {}};
}

Misbehaviour Misbehaviour::longChunkExtensions() {
  return {Kind::LongChunkExtensions, {}};
}

Misbehaviour Misbehaviour::longTrailers() {
  return {Kind::LongTrailers, {}};
}

Misbehaviour Misbehaviour::longExtensionsAndTrailers() {
  return {Kind::LongExtensionsAndTrailers, {}};
}

Misbehaviour Misbehaviour::chunkedBareLineFeeds() {
  return {Kind::ChunkedBareLineFeeds, {}};
}

Misbehaviour Misbehaviour::chunkedBareCarriageReturns() {
  return {Kind::ChunkedBareCarriageReturns, {}};
}

Misbehaviour Misbehaviour::chunkExtensionsAndTrailers() {
  return {Kind::ChunkExtensionsAndTrailers, {}};
}

Misbehaviour Misbehaviour::replyBeforeRequest(std::string nextMethod) {
  return {Kind::ReplyBeforeRequest, EarlyReply{std::move(nextMethod)}};
}

Misbehaviour Misbehaviour::emptyRecords(uint32_t records) {
  return {Kind::EmptyRecords, RecordCount{records}};
}

Misbehaviour Misbehaviour::errorPage(unsigned status, std::string reason, std::string contentType,
                                     std::string body, std::size_t chunkBytes) {
  // errorPage and stalledErrorPage both yield Kind::ErrorPage and differ only in the last two Page
  // fields: errorPage keeps the caller's chunk size and leaves the sent-byte count empty, while
  // stalledErrorPage sets the chunk size to 0 and records sentBytes.
  return {Kind::ErrorPage, Page{StatusLine{status, std::move(reason)}, std::move(contentType),
                                std::move(body), chunkBytes, std::nullopt}};
}

Misbehaviour Misbehaviour::stalledErrorPage(unsigned status, std::string reason,
                                            std::string contentType, std::string body,
                                            std::size_t sentBytes) {
  return {Kind::ErrorPage, Page{StatusLine{status, std::move(reason)}, std::move(contentType),
                                std::move(body), 0, sentBytes}};
}

Misbehaviour Misbehaviour::haproxyForbidden() {
  // A fixed 403 HTML page; chunkBytes is left to the default that the declaration gives errorPage.
  return errorPage(403, "Forbidden", "text/html",
                   "<html><body><h1>403 Forbidden</h1>\nRequest forbidden by administrative "
                   "rules.\n</body></html>\n");
}

Misbehaviour Misbehaviour::htmlPage() {
  return {Kind::HtmlPage, {}};
}

Misbehaviour Misbehaviour::jsonBody() {
  return {Kind::JsonBody, {}};
}

Misbehaviour Misbehaviour::emptyBody() {
  return {Kind::EmptyBody, {}};
}

Misbehaviour Misbehaviour::applicationException(int32_t type, std::string message) {
  return {Kind::ApplicationException, ApplicationError{type, std::move(message)}};
}

void MisbehaviourPlan::add(const std::string& messageName, Misbehaviour misbehaviour,
                           int occurrence) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Rules are appended, never replaced, so duplicates for the same name and occurrence all stay,
  // and onCall's backward scan lets the later one shadow the earlier. An occurrence of 0 matches
  // every call.
  rules_[messageName].push_back(Rule{occurrence, std::move(misbehaviour)});
}

std::optional<Misbehaviour> MisbehaviourPlan::onCall(const std::string& messageName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count rises before the rule lookup, even for a name with no rules, so calls made before
  // add still use up occurrence numbers. For example, after two calls to "delUser", a rule added
  // for occurrence 2 never fires, because the next call is number 3.
  int count = ++counts_[messageName];
  auto rules = rules_.find(messageName);
  if (rules == rules_.end())
    return std::nullopt;
  // The most recently added matching rule wins.
  for (auto rule = rules->second.rbegin(); rule != rules->second.rend(); ++rule) {
    // Counts start at 1, so an occurrence of n means the nth call. With rules added as (0, A) then
    // (2, B), call 1 skips B and returns A, and call 2 returns B. The rule is returned by value
    // and stays in place for later calls.
    if (rule->occurrence == 0 || rule->occurrence == count)
      return rule->misbehaviour;
  }
  // Rules exist for this name, but none matches this call number, so the call gets no
  // misbehaviour.
  return std::nullopt;
}

void MisbehaviourPlan::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing the counts as well restarts occurrence numbering at 1 for rules added afterwards.
  rules_.clear();
  counts_.clear();
}

}  // namespace testserver
