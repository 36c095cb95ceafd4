// What one reply may make a client take, and the binary protocol with which
// the clients write their calls (and read in tests), capped so that a size
// announced in a reply cannot make the client allocate without bound: a
// longer string or a larger list, set or map fails with TProtocolException
// SIZE_LIMIT before anything is allocated. The caps are far above real data
// (a database of two million users lists).
#pragma once

#include <cstdint>
#include <memory>

#include <thrift/protocol/TBinaryProtocol.h>

constexpr int32_t kMaxStringBytes = 16 * 1024 * 1024;
constexpr int32_t kMaxContainerElements = 2 * 1024 * 1024;

// A TBinaryProtocol over transport with the caps above; otherwise the
// library's defaults (strict read off, strict write on).
std::shared_ptr<apache::thrift::protocol::TBinaryProtocol> makeCappedBinaryProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport);
