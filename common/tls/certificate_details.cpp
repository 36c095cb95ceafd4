/*
 * Turns parts of an X509 certificate into text. issuedNames reads the subjectAltName DNS and IP
 * entries in order and falls back to the subject's common names only when there is no DNS entry.
 * The helpers below extract entry bytes, format addresses and cap the list. distinguishedName
 * prints a name in RFC 2253 form through a memory BIO, and utcTime formats an ASN1_TIME. Failures
 * give "" or an empty IssuedNames rather than an error.
 */
#include "common/tls/certificate_details.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// The bytes of text, whatever they are (an embedded NUL included).
std::string bytesOf(const ASN1_STRING* text) {
  if (text == nullptr) {
    return "";
  }
  const unsigned char* const data = ASN1_STRING_get0_data(text);
  const int length = ASN1_STRING_length(text);
  // The length is passed explicitly so embedded NUL bytes survive; a null data pointer or a
  // non-positive length gives "".
  return data == nullptr || length <= 0
             ? ""
             : std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

// An IP entry as inet_ntop writes it; "" when it is no address.
std::string addressOf(const ASN1_OCTET_STRING* entry) {
  const std::string bytes = bytesOf(entry);
  char text[INET6_ADDRSTRLEN] = "";
  // Only 4 bytes (IPv4) or 16 bytes (IPv6) pick a family; a 5-byte entry gets AF_UNSPEC and yields
  // "".
  const int family = bytes.size() == 4 ? AF_INET : bytes.size() == 16 ? AF_INET6 : AF_UNSPEC;
  if (family == AF_UNSPEC || inet_ntop(family, bytes.data(), text, sizeof text) == nullptr) {
    return "";
  }
  return text;
}

// Counts name, and lists it while fewer than listedAtMost are.
void add(IssuedNames& names, size_t listedAtMost, std::string name) {
  // Counting goes on past the cap: with listedAtMost 3 and five names, listed holds three and
  // count reaches 5.
  if (names.listed.size() < listedAtMost) {
    names.listed.push_back(std::move(name));
  }
  ++names.count;
}

}  // namespace

IssuedNames issuedNames(X509* certificate, size_t listedAtMost) {
  IssuedNames names;
  if (certificate == nullptr) {
    return names;
  }
  using Entries = std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)>;
  // X509_get_ext_d2i gives null when there is no subjectAltName; the loop condition below checks
  // for that.
  const Entries entries(static_cast<GENERAL_NAMES*>(
                            X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)),
                        GENERAL_NAMES_free);
  bool dnsEntry = false;
  for (int i = 0; entries != nullptr && i < sk_GENERAL_NAME_num(entries.get()); ++i) {
    const GENERAL_NAME* const entry = sk_GENERAL_NAME_value(entries.get(), i);
    if (entry->type == GEN_DNS) {
      dnsEntry = true;
      add(names, listedAtMost, bytesOf(entry->d.dNSName));
    } else if (entry->type == GEN_IPADD) {
      std::string address = addressOf(entry->d.iPAddress);
      // An IP entry that is no address is neither listed nor counted.
      if (!address.empty()) {
        add(names, listedAtMost, std::move(address));
      }
    }
  }
  // Any DNS entry, even one with empty bytes, suppresses the common-name fallback; IP entries
  // alone do not.
  if (dnsEntry) {
    return names;
  }
  const X509_NAME* const subject = X509_get_subject_name(certificate);
  // The search starts after position at, beginning at -1, and returns -1 when none is left, so
  // each common name is visited in order.
  for (int at = -1; (at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) >= 0;) {
    unsigned char* text = nullptr;
    // This converts any string type, such as BMPString, into newly allocated UTF-8; a negative
    // length marks a failed entry, which is skipped.
    const int length =
        ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (length >= 0) {
      add(names, listedAtMost,
          std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    }
    // Freed whether or not the conversion succeeded.
    OPENSSL_free(text);
  }
  return names;
}

std::string distinguishedName(const X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
  if (text == nullptr ||
      X509_NAME_print_ex(text.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return "";
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, so the string is built before the BIO is freed; an
  // empty name gives size 0 and "".
  const long size = BIO_get_mem_data(text.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
}

std::string utcTime(const ASN1_TIME* time) {
  std::tm fields{};
  char text[64];
  if (time == nullptr || ASN1_TIME_to_tm(time, &fields) != 1) {
    return "";
  }
  // strftime writes a year below 1000 in fewer digits.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 1 print as 2021-02.
  return text;
}
