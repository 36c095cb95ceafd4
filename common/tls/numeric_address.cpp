/*
 * Turns a host written as an address into the bytes getaddrinfo reads from it. Canonical text, the
 * unspecified-address test and the IPv6 test are all derived from those bytes alone, so all three
 * agree with the address a connection would reach.
 */
#include "common/tls/numeric_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

bool allZero(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == 0; });
}

}  // namespace

std::string numericAddressBytes(const std::string& host) {
  // AF_UNSPEC accepts either family, and AI_NUMERICHOST makes getaddrinfo fail on a name instead
  // of looking it up.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  // On failure getaddrinfo allocated nothing, so there is nothing to free before returning.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return "";
  }
  std::string bytes;
  if (found->ai_family == AF_INET) {
    // The bytes come out in network order: "127.1" yields 7f 00 00 01.
    const auto& address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    bytes.assign(reinterpret_cast<const char*>(&address), sizeof address);
  } else if (found->ai_family == AF_INET6) {
    // The zone of "fe80::1%lo" is held outside sin6_addr, so it is dropped from the bytes.
    const auto& address = reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr;
    bytes.assign(reinterpret_cast<const char*>(&address), sizeof address);
  }
  freeaddrinfo(found);
  return bytes;
}

std::string canonicalAddress(const std::string& host) {
  const std::string bytes = numericAddressBytes(host);
  char text[INET6_ADDRSTRLEN] = "";
  // Only a 4-byte result is read as IPv4. An empty one is refused on the next line before
  // inet_ntop runs.
  const int family = bytes.size() == 4 ? AF_INET : AF_INET6;
  if (bytes.empty() || inet_ntop(family, bytes.data(), text, sizeof text) == nullptr) {
    return "";
  }
  return text;
}

bool isUnspecifiedAddress(const std::string& host) {
  const std::string bytes = numericAddressBytes(host);
  if (bytes.size() == sizeof(in_addr)) {
    return allZero(bytes);
  }
  if (bytes.size() != sizeof(in6_addr)) {
    return false;
  }
  in6_addr address{};
  std::memcpy(&address, bytes.data(), sizeof address);
  // An IPv4 address mapped into IPv6 is connected to as that IPv4 address,
  // its last four bytes.
  return IN6_IS_ADDR_UNSPECIFIED(&address) ||
         (IN6_IS_ADDR_V4MAPPED(&address) &&
          allZero(bytes.substr(sizeof address - sizeof(in_addr))));
}

bool isIpv6Address(const std::string& host) {
  // "[::1]:443" ends in a digit, so it is passed on as written and fails to parse.
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const std::string address = bracketed ? host.substr(1, host.size() - 2) : host;
  return numericAddressBytes(address).size() == sizeof(in6_addr);
}
