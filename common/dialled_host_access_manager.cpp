/*
 * Access manager check for an IP address entry in the server's certificate. The entry is allowed
 * only when the dialled host parses as an address of the same size with the same bytes. A DNS host
 * name parses as neither family, so it always gets SKIP.
 */
#include "common/dialled_host_access_manager.h"

#include <arpa/inet.h>

#include <cstring>

DialledHostAccessManager::DialledHostAccessManager(std::string host) : host_(std::move(host)) {}

DialledHostAccessManager::Decision DialledHostAccessManager::verify(
    const sockaddr_storage& /*sa*/, const char* data, int size) noexcept {
  in_addr v4;
  in6_addr v6;
  if (size == sizeof(v4) && inet_pton(AF_INET, host_.c_str(), &v4) == 1) {
    return std::memcmp(&v4, data, size) == 0 ? ALLOW : SKIP;
  }
  if (size == sizeof(v6) && inet_pton(AF_INET6, host_.c_str(), &v6) == 1) {
    return std::memcmp(&v6, data, size) == 0 ? ALLOW : SKIP;
  }
  return SKIP;
}
