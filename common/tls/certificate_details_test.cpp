#include "common/tls/certificate_details.h"

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

namespace {

using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;

// A subjectAltName entry: its type (GEN_DNS, GEN_IPADD) and its bytes.
struct Entry {
  int type;
  std::string bytes;
};

Entry dns(std::string name) {
  return {GEN_DNS, std::move(name)};
}

// An IP entry of the address text (IPv4 or IPv6), or of raw bytes.
Entry ip(const std::string& address) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
    return {GEN_IPADD, std::string(reinterpret_cast<char*>(bytes), 4)};
  }
  EXPECT_EQ(1, inet_pton(AF_INET6, address.c_str(), bytes)) << address;
  return {GEN_IPADD, std::string(reinterpret_cast<char*>(bytes), 16)};
}

// An unsigned certificate with these subjectAltName entries (no extension
// when there are none) and these common names, each of the ASN.1 string
// type given (MBSTRING_UTF8: the text is UTF-8, OpenSSL picks the type).
CertificatePtr certificate(const std::vector<Entry>& entries,
                           const std::vector<std::string>& commonNames,
                           int commonNameType = MBSTRING_UTF8) {
  CertificatePtr made(X509_new(), X509_free);
  X509_NAME* const subject = X509_get_subject_name(made.get());
  for (const std::string& name : commonNames) {
    EXPECT_EQ(1, X509_NAME_add_entry_by_NID(subject, NID_commonName, commonNameType,
                                            reinterpret_cast<const unsigned char*>(name.data()),
                                            static_cast<int>(name.size()), -1, 0));
  }
  if (!entries.empty()) {
    GENERAL_NAMES* const names = GENERAL_NAMES_new();
    for (const Entry& entry : entries) {
      ASN1_STRING* const value =
          ASN1_STRING_type_new(entry.type == GEN_DNS ? V_ASN1_IA5STRING : V_ASN1_OCTET_STRING);
      ASN1_STRING_set(value, entry.bytes.data(), static_cast<int>(entry.bytes.size()));
      GENERAL_NAME* const name = GENERAL_NAME_new();
      GENERAL_NAME_set0_value(name, entry.type, value);
      sk_GENERAL_NAME_push(names, name);
    }
    EXPECT_EQ(1, X509_add1_ext_i2d(made.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT));
    GENERAL_NAMES_free(names);
  }
  return made;
}

// The names listed as the host-name check reads them, in the order of the
// certificate; the common names only without a DNS entry; the bytes of a
// DNS entry as they are; three listed at most, all counted.
TEST(IssuedNames, AreListedAsTheHostNameCheckReadsThem) {
  using std::string_literals::operator""s;
  const struct Row {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> commonNames;
    std::vector<std::string> listed;
    size_t count;
  } rows[] = {
      {"DNS entries in order, not the common name",
       {dns("b.example"), dns("a.example")},
       {"c.example"},
       {"b.example", "a.example"},
       2},
      {"addresses as inet_ntop writes them, among the DNS entries",
       {ip("10.0.0.1"), dns("x.example"), ip("2001:db8:0:0:0:0:0:1")},
       {},
       {"10.0.0.1", "x.example", "2001:db8::1"},
       3},
      {"the common name when there is no DNS entry",
       {ip("::1")},
       {"localhost"},
       {"::1", "localhost"},
       2},
      {"each common name", {}, {"a.example", "b.example"}, {"a.example", "b.example"}, 2},
      {"three listed, all counted",
       {dns("1.example"), dns("2.example"), ip("10.0.0.3"), dns("4.example"), ip("10.0.0.5")},
       {},
       {"1.example", "2.example", "10.0.0.3"},
       5},
      {"no name at all", {}, {}, {}, 0},
      {"an IP entry of neither 4 nor 16 bytes is no address",
       {{GEN_IPADD, "\x7f\0\0\x01\x01"s}, {GEN_IPADD, ""}},
       {"localhost"},
       {"localhost"},
       1},
      {"any bytes of a DNS entry",
       {dns("a\0b\n\x1b]0;\xff"s), dns(std::string(5000, 'x'))},
       {},
       {"a\0b\n\x1b]0;\xff"s, std::string(5000, 'x')},
       2},
      {"control bytes of a common name", {}, {"a\x01\x7fz"}, {"a\x01\x7fz"}, 1},
  };
  for (const Row& row : rows) {
    const CertificatePtr made = certificate(row.entries, row.commonNames);
    const IssuedNames names = issuedNames(made.get(), 3);
    EXPECT_EQ(row.listed, names.listed) << row.what;
    EXPECT_EQ(row.count, names.count) << row.what;
  }
  EXPECT_EQ(0u, issuedNames(nullptr, 3).count);
}

// A common name in another string type is read as UTF-8, as the check
// reads it: U+00E9 in UCS-2.
TEST(IssuedNames, ACommonNameIsReadAsUtf8) {
  const CertificatePtr made = certificate({}, {std::string("\0\xe9\0x", 4)}, V_ASN1_BMPSTRING);
  EXPECT_EQ(std::vector<std::string>{"\xc3\xa9x"}, issuedNames(made.get(), 3).listed);
}

TEST(DistinguishedName, IsWrittenAsRfc2253WritesIt) {
  const struct Row {
    std::vector<std::pair<const char*, std::string>> entries;  // in the order of the name
    std::string written;
  } rows[] = {
      {{{"CN", "VTRX test server CA"}}, "CN=VTRX test server CA"},
      {{{"C", "DE"}, {"O", "Corp"}, {"CN", "Corp CA"}}, "CN=Corp CA,O=Corp,C=DE"},
      {{{"CN", "caf\xc3\xa9"}}, "CN=caf\xc3\xa9"},
      {{{"CN", "a,b+c"}}, "CN=a\\,b\\+c"},
      {{{"CN", "a\nb\x1b"}}, "CN=a\\0Ab\\1B"},
      {{}, ""},
  };
  for (const Row& row : rows) {
    using NamePtr = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;
    const NamePtr name(X509_NAME_new(), X509_NAME_free);
    for (const auto& [field, value] : row.entries) {
      ASSERT_EQ(1, X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                              reinterpret_cast<const unsigned char*>(value.data()),
                                              static_cast<int>(value.size()), -1, 0));
    }
    EXPECT_EQ(row.written, distinguishedName(name.get()));
  }
}

// Four digits of the year, a year below 1000 included.
TEST(UtcTime, IsWrittenInIso8601) {
  const struct Row {
    const char* asn1;  // as ASN1_TIME_set_string takes it: UTCTime, or GeneralizedTime
    std::string written;
  } rows[] = {
      {"210203040506Z", "2021-02-03 04:05:06 UTC"},
      {"20970605040302Z", "2097-06-05 04:03:02 UTC"},
      {"00010102030405Z", "0001-01-02 03:04:05 UTC"},
      {"09991231235959Z", "0999-12-31 23:59:59 UTC"},
      {"99991231235959Z", "9999-12-31 23:59:59 UTC"},
  };
  using TimePtr = std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)>;
  for (const Row& row : rows) {
    const TimePtr time(ASN1_TIME_new(), ASN1_TIME_free);
    ASSERT_EQ(1, ASN1_TIME_set_string(time.get(), row.asn1)) << row.asn1;
    EXPECT_EQ(row.written, utcTime(time.get())) << row.asn1;
  }
  const TimePtr unreadable(ASN1_TIME_new(), ASN1_TIME_free);
  ASN1_STRING_set(unreadable.get(), "2021-02-03", -1);
  EXPECT_EQ("", utcTime(unreadable.get()));
  EXPECT_EQ("", utcTime(nullptr));
}

}  // namespace
