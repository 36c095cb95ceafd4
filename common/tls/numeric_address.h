// How the resolver reads a host written as an address: IPv6, or IPv4 in
// any form that inet_aton takes ("0177.0.0.1", "127.1", "2130706433" and
// "0x7f.0.0.1" are all 127.0.0.1). The address read is the one connected
// to, and so the one a certificate is checked against; the unspecified
// address, which names no server, is told apart. Names are never resolved
// here.
#pragma once

#include <string>

// The address that the resolver reads host as, when host is written as one
// (getaddrinfo's numeric reading): its bytes, 4 or 16 of them; none when
// host is a name.
std::string numericAddressBytes(const std::string& host);

// The address that the resolver reads host as, written canonically
// ("127.0.0.1" for "0177.0.0.1"); "" when host is a name.
std::string canonicalAddress(const std::string& host);

// Whether the resolver reads host as the unspecified address, which a
// connection takes for this machine: IPv4 0.0.0.0 in any form ("0", "0x0",
// "00.0"), IPv6 "::" in any form, and 0.0.0.0 mapped into IPv6
// ("::ffff:0.0.0.0"). False for a name.
bool isUnspecifiedAddress(const std::string& host);

// Whether host is written as an IPv6 address, as the resolver reads one
// ("::1", "fe80::1%lo", "::ffff:127.0.0.1"), or as one in the brackets of a
// URL ("[::1]").
bool isIpv6Address(const std::string& host);
