// Fuzz target: the token tool's admin connection reading whatever a server
// sends. The first input byte picks the calls (modulo 3: getVersion, logon,
// or getVersion then logon on the same kept-alive connection); the rest are
// the server's bytes, one connection's after another's
// (reply_harness::kNextConnection), and on one connection one call's after
// another's (reply_harness::kNextRequest).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/admin_session.h"
#include "fuzz/reply_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const auto calls = static_cast<AdminCalls>(data[0] % kAdminCallsCount);
  const std::string serverBytes(reinterpret_cast<const char*>(data + 1), size - 1);
  reply_harness::playEveryWay(reply_harness::splitConnections(serverBytes),
                              [&](auto bytes) { return runAdminSession(std::move(bytes), calls); });
  return 0;
}
