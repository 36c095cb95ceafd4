#include "fuzz/reply_harness.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <thrift/TOutput.h>

#include "common/process/silent_output.h"
#include "fuzz/heap_watch.h"
#include "test_support/scripted_transport.h"

namespace reply_harness {
namespace {

// How the reply's bytes arrive: at most so many bytes a read, in turn.
const std::vector<std::vector<uint32_t>> kArrivalPatterns = {
    {UINT32_MAX},
    {1},
    {3, 1, 17, 2, 256, 7, 64, 1, 4096, 5},
};

// The start of text, printable, for a message.
std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 2000)) {
    if (std::isprint(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  return text.size() > 2000 ? out + "..." : out;
}

[[noreturn]] void broken(const std::string& property, const std::string& detail) {
  std::fprintf(stderr, "\n*** Property broken: %s\n%s\n", property.c_str(), detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The heap one run may add for a reply of replyBytes.
std::size_t heapBound(std::size_t replyBytes) {
  const char* tolerate = std::getenv("VTRX_FUZZ_TOLERATE_KNOWN_RESERVES");
  const bool known = tolerate != nullptr && std::string(tolerate) == "1";
  return kFixedHeapBytes + kHeapBytesPerReplyByte * replyBytes + (known ? kKnownReserveBytes : 0);
}

std::string playOnce(const std::string& reply, const std::vector<uint32_t>& pattern,
                     const Session& session) {
  const std::size_t before = heap_watch::heldBytes();
  heap_watch::resetPeak();
  std::string outcome = session(std::make_shared<ScriptedTransport>(reply, pattern));
  const std::size_t growth = heap_watch::peakBytes() - before;
  const std::size_t bound = heapBound(reply.size());
  if (growth > bound) {
    broken("heap growth bounded by the reply's size",
           "a reply of " + std::to_string(reply.size()) + " bytes made the heap grow by " +
               std::to_string(growth) + " bytes; the bound is " + std::to_string(bound) +
               "\noutcome: " + printable(outcome));
  }
  return outcome;
}

}  // namespace

std::string playEveryWay(const std::string& reply, const Session& session) {
  static const bool silenced = [] {
    apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
    return true;
  }();
  (void)silenced;
  const std::string first = playOnce(reply, kArrivalPatterns.front(), session);
  for (std::size_t i = 1; i < kArrivalPatterns.size(); ++i) {
    expectSameOutcome("the same outcome however the bytes arrive", first,
                      playOnce(reply, kArrivalPatterns[i], session));
  }
  return first;
}

void expectSameOutcome(const char* property, const std::string& first, const std::string& second) {
  if (first != second) {
    broken(property, "one way:   " + printable(first) + "\nother way: " + printable(second));
  }
}

}  // namespace reply_harness
