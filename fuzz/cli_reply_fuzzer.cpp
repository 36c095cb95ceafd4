// Fuzz target: the CLI connection reading whatever a server sends. The
// first input byte picks the call (its low seven bits modulo the number of
// calls) and, with its high bit, that getVersion goes first on the same
// kept-alive connection, as in the programs; the rest are the server's
// bytes, one connection's after another's (reply_harness::kNextConnection),
// and on one connection one call's after another's
// (reply_harness::kNextRequest).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/cli_session.h"
#include "fuzz/reply_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const int call = (data[0] & 0x7f) % kCliCallCount;
  const bool versionFirst = (data[0] & 0x80) != 0;
  const std::string serverBytes(reinterpret_cast<const char*>(data + 1), size - 1);
  reply_harness::playEveryWay(reply_harness::splitConnections(serverBytes), [&](auto bytes) {
    return runCliSession(std::move(bytes), call, versionFirst);
  });
  return 0;
}
