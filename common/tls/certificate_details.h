// What the words of a refused certificate name of it, read from what the
// server sent (and so from any bytes): the names it was issued for, a
// distinguished name, a time of its validity.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <openssl/x509.h>

// The names a certificate was issued for, as the host-name check reads
// them: its subjectAltName DNS entries (their bytes as they are) and IP
// entries (written as inet_ntop writes them; an entry of neither 4 nor 16
// bytes is no address and left out) in the certificate's order, then,
// only when there is no DNS entry, each common name of its subject (in
// UTF-8).
struct IssuedNames {
  std::vector<std::string> listed;  // the first of them, at most as many as asked for
  size_t count = 0;                 // how many there are
};
IssuedNames issuedNames(X509* certificate, size_t listedAtMost);

// name as RFC 2253 writes it ("CN=VTRX test server CA"), its UTF-8 kept
// and its control bytes escaped; "" when it cannot be written.
std::string distinguishedName(const X509_NAME* name);

// time in UTC, "2021-02-03 04:05:06 UTC", the year in four digits
// ("0001-01-02 03:04:05 UTC"); "" when it cannot be read.
std::string utcTime(const ASN1_TIME* time);
