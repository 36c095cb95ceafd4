// What every fuzz target checks on one input beyond the sanitizers' own
// findings: the reply bytes are played to a session (a connection and its
// calls) in several arrival patterns, and
// - the outcome, what the caller gets back, is the same in every pattern;
// - the heap grows during one run by at most kFixedHeapBytes plus
//   kHeapBytesPerReplyByte for each reply byte: memory follows the bytes
//   received, never a size the reply only announces.
// A broken property ends the process with a message saying which (libFuzzer
// keeps the input as a crash). The targets add their own comparisons with
// expectSameOutcome.
//
// The environment variable VTRX_FUZZ_SKIP_CHUNKED_HEAP_CHECK=1 leaves out
// the heap bound for replies that mention "chunked", so that a long fuzz run
// gets past the known chunked over-announcement (chunked bodies reserve what
// they only announce) instead of stopping on it at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <thrift/transport/TTransport.h>

namespace reply_harness {

constexpr std::size_t kFixedHeapBytes = 1024 * 1024;
constexpr std::size_t kHeapBytesPerReplyByte = 32;

// A connection and its calls over bytes; returns the outcome as text.
using Session = std::function<std::string(std::shared_ptr<apache::thrift::transport::TTransport>)>;

enum class HeapCheck { On, Off };

// Off for a reply that mentions "chunked" while VTRX_FUZZ_SKIP_CHUNKED_HEAP_CHECK
// is set; On otherwise.
HeapCheck heapCheckFor(const std::string& reply);
// The same for a reply known to be chunked.
HeapCheck heapCheckForChunked();

// Plays reply to session all at once, one byte a read and in irregular
// reads, checks the properties above and returns the outcome.
std::string playEveryWay(const std::string& reply, const Session& session, HeapCheck heapCheck);

// Ends the process when two outcomes that must agree differ.
void expectSameOutcome(const char* property, const std::string& first, const std::string& second);

}  // namespace reply_harness
