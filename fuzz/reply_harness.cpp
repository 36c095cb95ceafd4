/*
 * Plays a fuzz input's server bytes to a session once per arrival pattern and holds every run to
 * two properties, aborting the process when one breaks. playEveryWay takes the first pattern's
 * outcome as the reference and compares each later run with it through expectSameOutcome. Each
 * playOnce builds a fresh ScriptedTransport holding the first connection's exchanges and queues
 * the rest, so no run sees another's state. It measures the heap's peak around the session alone.
 */
#include "fuzz/reply_harness.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <thrift/TOutput.h>

#include "common/process/silent_output.h"
#include "test_support/heap_watch.h"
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
  // Only the first 2000 bytes are shown, each unprintable one as \xNN (a newline gives "\x0a");
  // "..." marks the cut.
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
  // abort does not flush stdio, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

std::string playOnce(const Connections& connections, const std::vector<uint32_t>& pattern,
                     const Session& session) {
  // The heap bound is taken from every byte of every exchange, on all connections together.
  std::size_t replyBytes = 0;
  for (const auto& exchanges : connections) {
    for (const auto& bytes : exchanges) {
      replyBytes += bytes.size();
    }
  }
  auto server = std::make_shared<ScriptedTransport>(connections.front(), pattern);
  for (std::size_t i = 1; i < connections.size(); ++i) {
    server->thenOnNextConnection(connections[i]);
  }
  // Growth is the peak during the session minus what was held before it, so memory the session
  // freed again still counts.
  const std::size_t before = heap_watch::heldBytes();
  heap_watch::resetPeak();
  std::string outcome = session(std::move(server));
  const std::size_t growth = heap_watch::peakBytes() - before;
  const std::size_t bound = heap_watch::replyHeapBound(replyBytes);
  if (growth > bound) {
    broken("heap growth bounded by the reply's size",
           "replies of " + std::to_string(replyBytes) + " bytes made the heap grow by " +
               std::to_string(growth) + " bytes; the bound is " + std::to_string(bound) +
               "\noutcome: " + printable(outcome));
  }
  return outcome;
}

}  // namespace

Connections splitConnections(const std::string& serverBytes) {
  Connections connections;
  for (const std::string& connection : ScriptedTransport::splitAt(serverBytes, kNextConnection)) {
    connections.push_back(ScriptedTransport::exchangesOf(connection));
  }
  return connections;
}

std::string playEveryWay(const Connections& connections, const Session& session) {
  // The static initializer runs once per process, keeping Thrift's own messages off the output in
  // every later run.
  static const bool silenced = [] {
    apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
    return true;
  }();
  (void)silenced;
  // The first pattern delivers everything in one read; its outcome is what the caller gets.
  const std::string first = playOnce(connections, kArrivalPatterns.front(), session);
  for (std::size_t i = 1; i < kArrivalPatterns.size(); ++i) {
    expectSameOutcome("the same outcome however the bytes arrive", first,
                      playOnce(connections, kArrivalPatterns[i], session));
  }
  return first;
}

void expectSameOutcome(const char* property, const std::string& first, const std::string& second) {
  if (first != second) {
    broken(property, "one way:   " + printable(first) + "\nother way: " + printable(second));
  }
}

}  // namespace reply_harness
