// What every fuzz target checks on one input beyond the sanitizers' own
// findings: the server's bytes are played to a session (a connection and
// its calls) in several arrival patterns, and
// - the outcome, what the caller gets back, is the same in every pattern;
// - the heap grows during one run by at most heap_watch::replyHeapBound of
//   the bytes the server sent (test_support/heap_watch.h): memory follows
//   the bytes received, never a size the reply only announces.
// A broken property ends the process with a message saying which (libFuzzer
// keeps the input as a crash). The targets add their own comparisons with
// expectSameOutcome.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <thrift/transport/TTransport.h>

#include "test_support/scripted_transport.h"

namespace reply_harness {

// Between the bytes of one connection and those of the next in a fuzz
// input. A reply that ends its connection (Connection: close, HTTP/1.0
// without keep-alive, or one the client does not read to its end) makes
// the client open a new one for its next call; that call's reply comes
// after the separator. Bytes after such a reply on the same connection are
// what a server never sends: the client drops them with the connection.
inline const std::string kNextConnection = "\xffNEXT-CONNECTION\xff";

// Between the bytes a server sends for one call and those for the next on
// the same kept-alive connection: those after it are sent only once the
// next request is written (ScriptedTransport). Bytes after a reply and
// before the separator are sent before the next request, as no server
// should: the client drops them with the connection and sends the request
// on a new one. A connection's bytes with no separator after the last reply
// end with the connection: the server closed it while it was idle.
inline const std::string& kNextRequest = ScriptedTransport::kNextRequest;

// A connection and its calls over bytes; returns the outcome as text.
using Session = std::function<std::string(std::shared_ptr<apache::thrift::transport::TTransport>)>;

// What the server sends on each connection the client opens, in turn,
// exchange by exchange.
using Connections = std::vector<ScriptedTransport::Exchanges>;

// The server's bytes of each connection, split at kNextConnection, and of
// each exchange on it, split at kNextRequest.
Connections splitConnections(const std::string& serverBytes);

// Plays the connections' bytes to session all at once, one byte a read and
// in irregular reads, checks the properties above and returns the outcome.
// A connection opened after the last one gets no bytes.
std::string playEveryWay(const Connections& connections, const Session& session);

// Ends the process when two outcomes that must agree differ.
void expectSameOutcome(const char* property, const std::string& first, const std::string& second);

}  // namespace reply_harness
