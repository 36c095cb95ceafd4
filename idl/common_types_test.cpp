// Tests of the wire types generated from idl/common.thrift: their layout on the
// wire, how read treats unexpected input, isset flags, debug text, exception
// texts, the recursion guard and the IconType names. Everything goes through
// an in-memory transport with the binary protocol the programs use.

#include <functional>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TJSONProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include "common_types.h"

namespace {

using namespace kelvora::thrift::common;
using apache::thrift::TConfiguration;
using apache::thrift::TException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

// Builds a configuration that keeps the library's default message and frame sizes and changes only
// the recursion limit. The depth test gives it to both the writing and the reading buffer, so both
// sides run under the same limit.
std::shared_ptr<TConfiguration> withRecursionLimit(int limit) {
  // The library declares its defaults without defining them: pass copies.
  const int maxMessageSize = TConfiguration::DEFAULT_MAX_MESSAGE_SIZE;
  const int maxFrameSize = TConfiguration::DEFAULT_MAX_FRAME_SIZE;
  return std::make_shared<TConfiguration>(maxMessageSize, maxFrameSize, limit);
}

// Writes obj and returns its bytes; the byte count write reports must be the
// number of bytes that reached the transport.
template <class T>
std::string toWire(const T& obj, std::shared_ptr<TConfiguration> config = nullptr) {
  // The protocol takes its recursion limit from this transport's configuration, so a config passed
  // here is what limits how deep a nested write may go.
  auto buffer = std::make_shared<TMemoryBuffer>(config);
  TBinaryProtocol protocol(buffer);
  // The count comes from write's own reckoning, so checking it against what reached the buffer
  // catches a write whose reported size differs from its real output.
  uint32_t count = obj.write(&protocol);
  std::string bytes = buffer->getBufferAsString();
  // EXPECT rather than ASSERT, so a size mismatch is reported but the bytes are still returned for
  // the caller's own checks.
  EXPECT_EQ(count, bytes.size());
  return bytes;
}

std::shared_ptr<TMemoryBuffer> inputBuffer(const std::string& bytes,
                                           std::shared_ptr<TConfiguration> config = nullptr) {
  // The const_cast only satisfies the constructor's non-const pointer. With COPY the buffer keeps
  // its own copy of the bytes, so reads do not touch the caller's string.
  auto* data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
  return std::make_shared<TMemoryBuffer>(data, static_cast<uint32_t>(bytes.size()),
                                         TMemoryBuffer::COPY, config);
}

// Reads obj from bytes, which must be consumed completely; the byte count read
// reports must be the number of bytes consumed.
template <class T>
void readAll(T& obj, const std::string& bytes) {
  auto buffer = inputBuffer(bytes);
  TBinaryProtocol protocol(buffer);
  uint32_t count = obj.read(&protocol);
  // Nothing left unread shows that read stopped exactly at the outer field stop. Trailing bytes
  // would mean it stopped early and some fields were never looked at.
  EXPECT_EQ(0u, buffer->available_read()) << "input not consumed";
  EXPECT_EQ(count, bytes.size());
}

template <class T>
T fromWire(const std::string& bytes) {
  // The object is default-constructed before the read, so fields absent from the bytes keep their
  // constructor values and flags. Several tests depend on exactly that.
  T obj;
  readAll(obj, bytes);
  return obj;
}

template <class T>
std::string text(const T& obj) {
  // Goes through the type's stream operator, so the result is the same debug text that the
  // exceptions' what builds on.
  std::ostringstream out;
  out << obj;
  return out.str();
}

// A string literal with embedded NUL bytes, without its terminating NUL.
template <size_t N>
std::string bytesOf(const char (&literal)[N]) {
  // N counts the terminating NUL. For example, "a\0b" has N = 4 and yields the 3 bytes a, NUL, b,
  // where a plain string constructor would stop at the NUL.
  return std::string(literal, N - 1);
}

template <class T, class Change>
T made(Change change) {
  // Lets a case table build an object with a few fields changed, all within one expression.
  T obj;
  change(obj);
  return obj;
}

// Names only the wire codes the expected layouts use. Any other code prints as "type" plus its
// number, so an unexpected code still gives a readable mismatch; a T_DOUBLE, for example, shows as
// "type4".
std::string typeName(TType type) {
  switch (type) {
    case apache::thrift::protocol::T_BOOL:
      return "bool";
    case apache::thrift::protocol::T_BYTE:
      return "byte";
    case apache::thrift::protocol::T_I16:
      return "i16";
    case apache::thrift::protocol::T_I32:
      return "i32";
    case apache::thrift::protocol::T_I64:
      return "i64";
    case apache::thrift::protocol::T_STRING:
      return "string";
    case apache::thrift::protocol::T_STRUCT:
      return "struct";
    case apache::thrift::protocol::T_LIST:
      return "list";
    default:
      return "type" + std::to_string(type);
  }
}

// The field layout of a written record: "id:type" per field in wire order,
// lists with their element type and count, e.g. "1:i32 8:list<string>[2]".
std::string layout(const std::string& bytes) {
  // Walks only the top-level struct. Nested structs and list elements are skipped, not described,
  // so "1:struct" says nothing about the fields inside.
  auto buffer = inputBuffer(bytes);
  TBinaryProtocol protocol(buffer);
  std::string name, result;
  TType type;
  int16_t id;
  protocol.readStructBegin(name);
  for (;;) {
    protocol.readFieldBegin(name, type, id);
    if (type == apache::thrift::protocol::T_STOP)
      break;
    if (!result.empty())
      result += ' ';
    result += std::to_string(id) + ":" + typeName(type);
    // Lists are opened by hand so their element code and count can be reported. Each element is
    // then skipped by the announced element code, which keeps the read position on the next field
    // header.
    if (type == apache::thrift::protocol::T_LIST) {
      TType element;
      uint32_t size;
      protocol.readListBegin(element, size);
      result += "<" + typeName(element) + ">[" + std::to_string(size) + "]";
      for (uint32_t i = 0; i < size; ++i)
        protocol.skip(element);
      protocol.readListEnd();
    } else {
      // skip consumes a value of any type, nested structs included, up to that struct's own field
      // stop.
      protocol.skip(type);
    }
    protocol.readFieldEnd();
  }
  protocol.readStructEnd();
  return result;
}

// Builds hand-made input: any field ids, wire codes and values, so that read
// can be shown what a well-behaved writer would never send.
class Wire {
 public:
  // out_ is constructed from buffer_. This works only because buffer_ is declared before out_ and
  // is therefore initialized first.
  Wire() : buffer_(std::make_shared<TMemoryBuffer>()), out_(buffer_) {}

  // Each adder writes a field header, the value and the field end, then returns *this for
  // chaining. Ids and types are never checked against any record, so input no writer would produce
  // can be built.
  Wire& boolean(int16_t id, bool v) {
    head(id, apache::thrift::protocol::T_BOOL);
    out_.writeBool(v);
    return end();
  }
  Wire& byte(int16_t id, int8_t v) {
    head(id, apache::thrift::protocol::T_BYTE);
    out_.writeByte(v);
    return end();
  }
  Wire& i32(int16_t id, int32_t v) {
    head(id, apache::thrift::protocol::T_I32);
    out_.writeI32(v);
    return end();
  }
  Wire& i64(int16_t id, int64_t v) {
    head(id, apache::thrift::protocol::T_I64);
    out_.writeI64(v);
    return end();
  }
  Wire& str(int16_t id, const std::string& v) {
    head(id, apache::thrift::protocol::T_STRING);
    out_.writeString(v);
    return end();
  }
  // announced lets the list header claim an element code other than the strings actually written;
  // ListElementCodeIsNotCompared passes T_STRUCT here.
  Wire& strings(int16_t id, const std::vector<std::string>& v,
                TType announced = apache::thrift::protocol::T_STRING) {
    head(id, apache::thrift::protocol::T_LIST);
    out_.writeListBegin(announced, static_cast<uint32_t>(v.size()));
    for (const auto& s : v)
      out_.writeString(s);
    out_.writeListEnd();
    return end();
  }
  // inner.bytes() already ends with inner's field stop, so the copied bytes form a complete struct
  // value. They go straight to buffer_, which matches a nested write because the binary protocol's
  // struct begin writes no bytes.
  Wire& nested(int16_t id, const Wire& inner) {
    head(id, apache::thrift::protocol::T_STRUCT);
    std::string bytes = inner.bytes();
    buffer_->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<uint32_t>(bytes.size()));
    return end();
  }
  // The record's bytes: the fields so far and the field stop.
  std::string bytes() const { return buffer_->getBufferAsString() + std::string(1, '\0'); }

 private:
  // The name is left empty because the binary protocol sends only the type code and id, never the
  // field name.
  void head(int16_t id, TType type) { out_.writeFieldBegin("", type, id); }
  Wire& end() {
    out_.writeFieldEnd();
    return *this;
  }

  // Shared with out_, which writes into it. bytes() copies its contents and adds the stop, so
  // fields can still be added after bytes() has been called.
  std::shared_ptr<TMemoryBuffer> buffer_;
  TBinaryProtocol out_;
};

// The values sit at edges: a negative uid, INT64_MAX, a description with a comma, a newline and
// quotes, a password with an embedded NUL, and the optional groups with its flag set.
VXUser sampleUser() {
  VXUser user;
  user.__set_uid(-7);
  user.__set_lastUpdated(INT64_MAX);
  user.__set_disabled(true);
  user.__set_name("alice");
  user.__set_description("a, b\n\"c\"");
  user.__set_passwordSet(true);
  // The explicit length of 3 keeps the NUL. A plain literal would give just "p".
  user.__set_password(std::string("p\0w", 3));
  user.__set_groups({"staff", "admins"});
  return user;
}

// ---------------------------------------------------------------------------
// Layout: ids, wire codes and which fields a write emits.
// ---------------------------------------------------------------------------

TEST(CommonTypesWire, WritesTheDeclaredFieldsWithTheirIdsAndWireCodes) {
  // Each case pairs a written record with its expected layout. An empty expected string means
  // write produced only the field stop.
  struct Case {
    const char* label;
    std::string bytes;
    const char* expected;
  };
  // Optional fields appear only when their flag is set, whatever their value. LogonExResults with
  // nothing set writes "", setting only twoFARequestID gives "2:string", and groups assigned
  // without the flag are not written.
  const Case cases[] = {
      {"Unauthorized", toWire(Unauthorized()), ""},
      {"InvalidData", toWire(InvalidData()), ""},
      {"DirecotryServiceQueryPermission", toWire(DirecotryServiceQueryPermission()), ""},
      {"saveUserDatabaseException", toWire(saveUserDatabaseException()), "1:string"},
      {"VXUser, groups flag clear", toWire(VXUser()),
       "1:i32 2:i64 3:bool 4:string 5:string 6:bool 7:string"},
      {"VXUser, groups assigned without the flag",
       toWire(made<VXUser>([](VXUser& u) { u.groups = {"staff"}; })),
       "1:i32 2:i64 3:bool 4:string 5:string 6:bool 7:string"},
      {"VXUser, groups flag set on an empty list",
       toWire(made<VXUser>([](VXUser& u) { u.__set_groups({}); })),
       "1:i32 2:i64 3:bool 4:string 5:string 6:bool 7:string 8:list<string>[0]"},
      {"VXGroup", toWire(VXGroup()), "1:i32 2:i64 3:string 4:string 5:list<string>[0]"},
      {"VXDomain", toWire(VXDomain()), "1:i64 2:string 3:string"},
      {"VXUserDatabase", toWire(VXUserDatabase()), "1:struct 2:list<struct>[0] 3:list<struct>[0]"},
      {"LoginAuthInfo", toWire(LoginAuthInfo()), "1:bool 2:string 3:string 4:string 5:string"},
      {"LoginAuthInfo, generateSSOToken set to false",
       toWire(made<LoginAuthInfo>([](LoginAuthInfo& l) { l.__set_generateSSOToken(false); })),
       "1:bool 2:string 3:string 4:string 5:string 6:bool"},
      {"AuthToken", toWire(AuthToken()), "1:string 2:i64 3:i64"},
      {"LogonExResults", toWire(LogonExResults()), ""},
      {"LogonExResults, only twoFARequestID",
       toWire(made<LogonExResults>([](LogonExResults& r) { r.__set_twoFARequestID("x"); })),
       "2:string"},
      {"LogonExResults, all set", toWire(made<LogonExResults>([](LogonExResults& r) {
         // Every optional field is set to an empty value, and all four are still written, because
         // presence follows the flags and not the content.
         r.__set_authToken(AuthToken());
         r.__set_twoFARequestID("");
         r.__set_twoFAauthToken("");
         r.__set_encryptedData("");
       })),
       "1:struct 2:string 3:string 4:string"},
      {"LogonEx2FAResults", toWire(LogonEx2FAResults()), "1:bool"},
      {"LogonEx2FAResults, all set", toWire(made<LogonEx2FAResults>([](LogonEx2FAResults& r) {
         // As above: setting authToken and encryptedData adds fields 2 and 3 even with empty
         // content, while finishedAuth is written in every LogonEx2FAResults layout.
         r.__set_authToken(AuthToken());
         r.__set_encryptedData("");
       })),
       "1:bool 2:struct 3:string"},
      {"DomainInfo", toWire(DomainInfo()), "1:bool 2:string 3:string"},
      {"UserGroupInfo", toWire(UserGroupInfo()), "1:bool 2:string 3:string 4:string 5:bool"},
      {"UserGroupInfoResolve", toWire(UserGroupInfoResolve()), "1:string 2:string"},
      {"UserGroupInfoResolve, type set",
       toWire(made<UserGroupInfoResolve>([](UserGroupInfoResolve& r) { r.__set_type(65); })),
       "1:string 2:string 3:byte"},
      {"CertInfo", toWire(CertInfo()),
       "1:i32 2:i32 3:i32 4:string 5:string 6:string 7:string 8:string"},
      {"SSLConfig", toWire(SSLConfig()), "1:bool 2:bool 3:bool 4:bool"},
      {"ServerWebInfo", toWire(ServerWebInfo()), "1:string 2:string 3:string 4:string"},
      {"RDGatewayConnectionStatistic", toWire(RDGatewayConnectionStatistic()),
       "1:string 2:i32 3:string 4:i64 5:i64 6:i64 7:string 8:string 9:i16 10:i16 11:i64 12:i64"},
      {"RDGatewayConnectionStatistic, only countryCodeTarget by setter",
       toWire(made<RDGatewayConnectionStatistic>([](RDGatewayConnectionStatistic& s) {
         s.countryCodeClient = "DE";  // assigned without its setter: flag stays clear
         s.__set_countryCodeTarget("FR");
       })),
       "1:string 2:i32 3:string 4:i64 5:i64 6:i64 7:string 8:string 9:i16 10:i16 11:i64 12:i64 "
       "15:string"},
      {"RDGatewayConnectionStatistic, all optional set",
       toWire(made<RDGatewayConnectionStatistic>([](RDGatewayConnectionStatistic& s) {
         // transportMode set to 1 and the two country codes set to empty strings still add fields
         // 13 to 15.
         s.__set_transportMode(1);
         s.__set_countryCodeClient("");
         s.__set_countryCodeTarget("");
       })),
       "1:string 2:i32 3:string 4:i64 5:i64 6:i64 7:string 8:string 9:i16 10:i16 11:i64 12:i64 "
       "13:byte 14:string 15:string"},
      {"ConnectionAuthorizationPolicy", toWire(ConnectionAuthorizationPolicy()),
       "1:i32 2:string 3:i16 4:bool 5:i32 6:list<string>[0] 7:list<string>[0] 8:i16 9:i16 10:i64"},
      {"ResourceAuthorizationPolicy", toWire(ResourceAuthorizationPolicy()),
       "1:i32 2:string 3:string 4:bool 5:list<string>[0] 6:list<string>[0] 7:string 8:i64"},
      {"Icon", toWire(Icon()), "1:i32 2:string"},
  };
  // Only field ids, wire codes and list counts are compared here; the round-trip test below covers
  // the values.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, layout(c.bytes)) << c.label;
}

TEST(CommonTypesWire, RoundTripKeepsEveryValueAndFlag) {
  VXUserDatabase db;
  VXDomain domain;
  domain.__set_lastUpdated(-1);
  domain.__set_netBiosName("CORP");
  domain.__set_dnsName("corp.example");
  db.__set_domain(domain);
  VXUser withoutGroups = sampleUser();
  // The flag is cleared directly, so this user keeps a non-empty groups list that write must leave
  // out.
  withoutGroups.__isset.groups = false;
  db.__set_users({sampleUser(), withoutGroups});
  VXGroup group;
  group.__set_gid(INT32_MIN);
  group.__set_name("staff");
  group.__set_groupUsers({"alice", ""});
  db.__set_groups({group});

  const std::string bytes = toWire(db);
  VXUserDatabase back = fromWire<VXUserDatabase>(bytes);

  // Comparing debug text covers every value and the <null> markers of absent optional fields.
  EXPECT_EQ(text(db), text(back));
  // Writing the decoded copy again must reproduce the same bytes, so no flag or value changed
  // along the way.
  EXPECT_EQ(bytes, toWire(back));
  // ASSERT so that the indexing below never runs on a shorter list.
  ASSERT_EQ(2u, back.users.size());
  EXPECT_EQ(std::string("p\0w", 3), back.users[0].password);
  EXPECT_TRUE(back.users[0].__isset.groups);
  EXPECT_FALSE(back.users[1].__isset.groups);
  EXPECT_TRUE(back.users[1].groups.empty()) << "groups without their flag are not sent";
  EXPECT_TRUE(back.__isset.domain && back.__isset.users && back.__isset.groups);
  EXPECT_TRUE(back.domain.__isset.dnsName);

  // A second record covers both i64 extremes and binary encryptedData that starts with a NUL byte.
  LogonExResults logon;
  AuthToken token;
  token.__set_token("t");
  token.__set_tokenRenew(INT64_MAX);
  token.__set_tokenExpiration(INT64_MIN);
  logon.__set_authToken(token);
  logon.__set_encryptedData(std::string("\0\x01", 2));
  LogonExResults logonBack = fromWire<LogonExResults>(toWire(logon));
  EXPECT_EQ(INT64_MAX, logonBack.authToken.tokenRenew);
  EXPECT_EQ(INT64_MIN, logonBack.authToken.tokenExpiration);
  EXPECT_EQ(text(logon), text(logonBack));
  EXPECT_FALSE(logonBack.__isset.twoFARequestID);
}

TEST(CommonTypesWire, SignedNarrowFieldsKeepTheirBitPatterns) {
  RDGatewayConnectionStatistic stat;
  // -1 in an 8-bit field goes on the wire as the single byte 0xFF.
  stat.__set_transportMode(-1);
  // 50000 does not fit in int16_t. The cast gives 50000 - 65536 = -15536, which has the same 16
  // bits 0xC350 that are searched for below.
  stat.__set_port(static_cast<int16_t>(50000));
  const std::string bytes = toWire(stat);
  // The binary protocol writes a field as a one-byte type code, a big-endian two-byte id and then
  // the value. Finding these byte runs therefore pins the header and the value together.
  EXPECT_NE(std::string::npos, bytes.find(std::string("\x03\x00\x0d\xff", 4)))
      << "field 13 as the byte 0xFF";
  EXPECT_NE(std::string::npos, bytes.find(std::string("\x06\x00\x09\xc3\x50", 5)))
      << "port as i16 0xC350";
  RDGatewayConnectionStatistic back = fromWire<RDGatewayConnectionStatistic>(bytes);
  EXPECT_EQ(-1, back.transportMode);
  EXPECT_EQ(-15536, back.port);

  // A hand-written byte -1 in field 3 reads back as -1 and sets the optional flag.
  UserGroupInfoResolve resolve = fromWire<UserGroupInfoResolve>(Wire().byte(3, -1).bytes());
  EXPECT_EQ(-1, resolve.type);
  EXPECT_TRUE(resolve.__isset.type);
}

TEST(CommonTypesWire, IconCarriesBinaryDataAndAnyEnumValue) {
  Icon icon;
  // 7 names no IconType, yet the setter and write take it unchanged.
  icon.__set_iconType(static_cast<IconType::type>(7));
  icon.__set_data(std::string("\x00\xff\x00\x41", 4));
  // 19 bytes: a 3-byte header and 4-byte value for field 1, a 3-byte header, 4-byte length and 4
  // data bytes for field 2, then the field stop.
  const std::string expected(
      "\x08\x00\x01"
      "\x00\x00\x00\x07"
      "\x0b\x00\x02"
      "\x00\x00\x00\x04"
      "\x00\xff\x00\x41"
      "\x00",
      19);
  EXPECT_EQ(expected, toWire(icon));

  // data goes through the protocol's binary write, which the JSON protocol
  // (unlike its string write) encodes in base64.
  auto json = std::make_shared<TMemoryBuffer>();
  apache::thrift::protocol::TJSONProtocol jsonProtocol(json);
  icon.write(&jsonProtocol);
  EXPECT_NE(std::string::npos, json->getBufferAsString().find("\"AP8AQQ\""))
      << json->getBufferAsString();

  // Reading the exact expected bytes sets both flags and, written again, gives the same bytes.
  Icon back = fromWire<Icon>(expected);
  EXPECT_EQ(7, back.iconType);
  EXPECT_EQ(std::string("\x00\xff\x00\x41", 4), back.data);
  EXPECT_TRUE(back.__isset.iconType && back.__isset.data);
  EXPECT_EQ(expected, toWire(back));
}

// ---------------------------------------------------------------------------
// read: what it skips, what it keeps, what it replaces.
// ---------------------------------------------------------------------------

TEST(CommonTypesRead, SkipsUnknownNegativeAndMistypedFieldsAndReadsOn) {
  struct Case {
    const char* label;
    std::function<void(Wire&)> junk;
  };
  // Each case puts one field before description that read must not apply. Inner ids that match
  // declared fields, such as 4 and 1 inside a nested struct, must not leak into the outer record.
  const Case cases[] = {
      {"unknown id", [](Wire& w) { w.i32(99, 5); }},
      {"negative id", [](Wire& w) { w.str(-1, "x"); }},
      {"negative id with a declared field's wire code", [](Wire& w) { w.i32(-1, 5); }},
      {"uid as a string", [](Wire& w) { w.str(1, "12"); }},
      {"uid as an i64", [](Wire& w) { w.i64(1, 12); }},
      {"disabled as a byte", [](Wire& w) { w.byte(3, 1); }},
      {"name as a nested struct", [](Wire& w) { w.nested(4, Wire().str(4, "inner").i32(1, 3)); }},
      {"groups as a string", [](Wire& w) { w.str(8, "staff"); }},
      {"groups as a nested struct holding a list",
       [](Wire& w) { w.nested(8, Wire().strings(8, {"staff"})); }},
  };
  // The default record's debug text, which every case must match once description is reset.
  const std::string fresh = text(VXUser());
  for (const auto& c : cases) {
    Wire input;
    c.junk(input);
    // A field written after the junk shows that read kept its place in the stream after skipping.
    input.str(5, "after");
    VXUser user;
    readAll(user, input.bytes());
    EXPECT_EQ("after", user.description) << c.label;
    // description is reset so that the comparison below checks only that the junk left no trace.
    user.__isset.description = false;
    user.description.clear();
    EXPECT_EQ(fresh, text(user)) << c.label;
    // These flags are checked on their own because the debug text shows presence only for optional
    // fields, and groups is the one optional field here.
    EXPECT_FALSE(user.__isset.uid || user.__isset.disabled || user.__isset.name ||
                 user.__isset.groups)
        << c.label;
  }
}

TEST(CommonTypesRead, OnlyTheFieldStopLeavesTheRecordAsItWas) {
  // sampleUser sets every default field through its setter, which leaves those flags clear; only
  // the optional groups flag is set.
  VXUser user = sampleUser();
  const std::string before = text(user);
  readAll(user, Wire().bytes());  // one byte: the field stop
  EXPECT_EQ(before, text(user));
  EXPECT_TRUE(user.__isset.groups);
  EXPECT_FALSE(user.__isset.uid) << "setters of default fields set no flag";
}

TEST(CommonTypesRead, ListElementCodeIsNotCompared) {
  // The list header announces T_STRUCT but carries strings, and read still decodes them as
  // strings.
  VXUser user = fromWire<VXUser>(
      Wire().strings(8, {"staff", "admins"}, apache::thrift::protocol::T_STRUCT).bytes());
  EXPECT_EQ((std::vector<std::string>{"staff", "admins"}), user.groups);
  EXPECT_TRUE(user.__isset.groups);
}

TEST(CommonTypesRead, LaterOccurrenceWinsAndListsAreReplaced) {
  // uid arrives as 1 and then 2, and groups first with three entries and then with one. The later
  // field wins, and the second list replaces the first instead of adding to it, leaving {"d"}.
  VXUser user = fromWire<VXUser>(
      Wire().i32(1, 1).strings(8, {"a", "b", "c"}).i32(1, 2).strings(8, {"d"}).bytes());
  EXPECT_EQ(2, user.uid);
  EXPECT_EQ(std::vector<std::string>{"d"}, user.groups);

  // Preset lists of five entries and of one entry are replaced. The empty list sent for field 7
  // empties it and still sets its flag.
  ConnectionAuthorizationPolicy policy;
  policy.__set_userGroupMemebership({"1", "2", "3", "4", "5"});
  policy.__set_clientComputerGroupMembership({"pc"});
  readAll(policy, Wire().strings(6, {"x", "y"}).strings(7, {}).bytes());
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), policy.userGroupMemebership);
  EXPECT_TRUE(policy.clientComputerGroupMembership.empty());
  EXPECT_TRUE(policy.__isset.clientComputerGroupMembership);

  // Field 5 arriving as a string is skipped. The old list survives, and its flag stays clear
  // because this default field's setter never set it.
  ResourceAuthorizationPolicy resource;
  resource.__set_userGroups({"kept"});
  readAll(resource, Wire().str(5, "not a list").bytes());
  EXPECT_EQ(std::vector<std::string>{"kept"}, resource.userGroups);
  EXPECT_FALSE(resource.__isset.userGroups);
}

TEST(CommonTypesRead, NestedRecordsAreMergedButListElementsStartFresh) {
  VXUserDatabase db;
  // Set through a setter, which leaves netBiosName's flag clear. That flag stays clear after the
  // merge below.
  db.domain.__set_netBiosName("KEPT");
  db.__set_users({sampleUser(), sampleUser(), sampleUser()});
  // read fills the existing domain instead of a fresh one, so only dnsName changes. The struct
  // sent for the users list is skipped, and all three users remain.
  readAll(db, Wire()
                  .nested(1, Wire().str(3, "dns"))
                  .nested(2, Wire())  // a struct where a list belongs: skipped
                  .bytes());
  EXPECT_EQ("KEPT", db.domain.netBiosName);
  EXPECT_EQ("dns", db.domain.dnsName);
  EXPECT_FALSE(db.domain.__isset.netBiosName);
  EXPECT_EQ(3u, db.users.size());
  EXPECT_FALSE(db.__isset.users);

  // Field 2 announcing two users replaces the three held; each element is a
  // fresh record, so a user that lacks fields does not inherit old values.
  std::string twoUsers = Wire().i32(1, 9).bytes();
  // A list field header as the binary protocol lays it out: the list code, the two-byte id 2, the
  // element code for struct and a four-byte count of 2.
  std::string list("\x0f\x00\x02\x0c\x00\x00\x00\x02", 8);
  // After the two elements comes the outer record's own field stop.
  list += twoUsers + Wire().bytes() + std::string(1, '\0');
  readAll(db, list);
  ASSERT_EQ(2u, db.users.size());
  EXPECT_EQ(9, db.users[0].uid);
  // The first user equals a fresh record with only uid 9, so none of the sample user's values
  // carried over.
  EXPECT_EQ(text(made<VXUser>([](VXUser& u) { u.uid = 9; })), text(db.users[0]));
  EXPECT_EQ(text(VXUser()), text(db.users[1]));
  EXPECT_TRUE(db.__isset.users);

  // domain arriving as a list is skipped
  db.domain.__set_dnsName("still");
  // The list sent for field 1 is skipped, so the domain set just before is left untouched.
  readAll(db, Wire().strings(1, {"x"}).bytes());
  EXPECT_EQ("still", db.domain.dnsName);
}

// Values that name no IconType are kept as they came, as long as the enum can
// hold them (0 to 511: the bits its enumerators need).
TEST(CommonTypesRead, IconTypeIsStoredUncheckedAndMistypedFieldOneIsSkipped) {
  // Covers the unnamed values 7 and 300, the top value 511 and the named 256.
  for (int value : {7, 300, 511, 256}) {
    Icon icon = fromWire<Icon>(Wire().i32(1, value).bytes());
    EXPECT_EQ(value, icon.iconType);
    // The first 7 bytes are field 1's header and value, so write sends the stored number back
    // unchanged.
    EXPECT_EQ(toWire(icon).substr(0, 7), Wire().i32(1, value).bytes().substr(0, 7)) << value;
  }
  // A byte or a string in field 1 is skipped. iconType keeps its declared default TYPE_NONE, and
  // the flag it got at construction stays set.
  for (const std::string& input : {Wire().byte(1, 3).bytes(), Wire().str(1, "TYPE_ICON").bytes()}) {
    Icon icon = fromWire<Icon>(input);
    EXPECT_EQ(IconType::TYPE_NONE, icon.iconType);
    EXPECT_TRUE(icon.__isset.iconType);
    EXPECT_FALSE(icon.__isset.data);
  }
}

TEST(CommonTypesRead, MissingOptionalFieldStaysAbsent) {
  // Field 6 sent as an i32 is skipped, so the optional generateSSOToken stays absent: write leaves
  // it out and the debug text shows <null>.
  LoginAuthInfo info = fromWire<LoginAuthInfo>(Wire().str(2, "bob").i32(6, 1).bytes());
  EXPECT_FALSE(info.__isset.generateSSOToken) << "field 6 as an i32 is skipped";
  EXPECT_EQ("1:bool 2:string 3:string 4:string 5:string", layout(toWire(info)));
  EXPECT_EQ(
      "LoginAuthInfo(useOtherAuthInfo=0, userName=bob, domain=, password=, otherAuthInfo=, "
      "generateSSOToken=<null>)",
      text(info));

  // A bool false is still present: the flag is set and field 6 is written.
  LoginAuthInfo withSso = fromWire<LoginAuthInfo>(Wire().boolean(6, false).bytes());
  EXPECT_TRUE(withSso.__isset.generateSSOToken);
  EXPECT_EQ("1:bool 2:string 3:string 4:string 5:string 6:bool", layout(toWire(withSso)));

  // Only the required field arrived; the two absent optional fields print as <null>.
  LogonEx2FAResults twoFa = fromWire<LogonEx2FAResults>(Wire().boolean(1, true).bytes());
  EXPECT_EQ("LogonEx2FAResults(finishedAuth=1, authToken=<null>, encryptedData=<null>)",
            text(twoFa));

  // A string sent where the authToken struct belongs is skipped, so the token set earlier survives
  // and the optional flag stays clear.
  LogonExResults results;
  results.authToken.__set_token("kept");
  readAll(results, Wire().str(1, "not a struct").bytes());
  EXPECT_EQ("kept", results.authToken.token);
  EXPECT_FALSE(results.__isset.authToken);
}

// ---------------------------------------------------------------------------
// Flags: setters, copy, assignment, swap.
// ---------------------------------------------------------------------------

TEST(CommonTypesFlags, OnlySettersOfOptionalFieldsSetFlags) {
  // name and uid are default fields whose setters leave their flags clear, while the optional
  // groups flag is set even for an empty list.
  VXUser user;
  user.__set_name("alice");
  user.__set_uid(1);
  EXPECT_FALSE(user.__isset.name || user.__isset.uid);
  user.__set_groups({});
  EXPECT_TRUE(user.__isset.groups);

  // iconType's flag starts set because the field has a declared default. Once it is cleared, the
  // default-field setters below do not set it again.
  Icon icon;
  EXPECT_TRUE(icon.__isset.iconType) << "the one field with a declared default";
  EXPECT_FALSE(icon.__isset.data);
  icon.__isset.iconType = false;
  icon.__set_iconType(IconType::TYPE_ICON);
  icon.__set_data("x");
  EXPECT_FALSE(icon.__isset.iconType || icon.__isset.data);

  // Setting optional fields to 0 still sets their flags; presence does not depend on the value.
  RDGatewayConnectionStatistic stat;
  stat.__set_transportMode(0);
  EXPECT_TRUE(stat.__isset.transportMode);
  UserGroupInfoResolve resolve;
  resolve.__set_type(0);
  EXPECT_TRUE(resolve.__isset.type);
}

TEST(CommonTypesFlags, CopyAndAssignmentCarryFlags) {
  Icon source;
  source.__isset.iconType = false;
  source.__isset.data = true;
  // The copy takes its source's flags, including the cleared iconType flag that a fresh Icon would
  // have set.
  Icon copy(source);
  EXPECT_FALSE(copy.__isset.iconType) << "a copy has its source's flags, not a fresh Icon's";
  EXPECT_TRUE(copy.__isset.data);
  Icon assigned;
  assigned = source;
  EXPECT_FALSE(assigned.__isset.iconType);

  VXUser user = sampleUser();
  const std::string before = text(user);
  // Assignment through a reference to the same object must leave both values and flags as they
  // were.
  VXUser& self = user;
  user = self;
  EXPECT_EQ(before, text(user));
}

TEST(CommonTypesFlags, SwapExchangesValuesAndFlags) {
  // Field 3 is tlsv12, so a holds true with its flag set, while b has only the tlsv10 flag.
  SSLConfig a = fromWire<SSLConfig>(Wire().boolean(3, true).bytes());
  SSLConfig b;
  b.__isset.tlsv10 = true;
  swap(a, b);
  EXPECT_TRUE(b.tlsv12 && b.__isset.tlsv12 && !b.__isset.tlsv10);
  EXPECT_TRUE(!a.tlsv12 && !a.__isset.tlsv12 && a.__isset.tlsv10);

  // Flags of the nested domain travel with it through the swap, as do the outer flags and the
  // users list.
  VXUserDatabase x;
  x.domain.__set_dnsName("x");
  x.domain.__isset.dnsName = true;
  x.__isset.users = true;
  VXUserDatabase y;
  y.__set_users({sampleUser()});
  swap(x, y);
  EXPECT_EQ("x", y.domain.dnsName);
  EXPECT_TRUE(y.domain.__isset.dnsName && y.__isset.users);
  EXPECT_FALSE(x.domain.__isset.dnsName || x.__isset.users);
  EXPECT_EQ(1u, x.users.size());
}

// ---------------------------------------------------------------------------
// Debug text.
// ---------------------------------------------------------------------------

TEST(CommonTypesText, PrintsEveryTypeWithItsExactNames) {
  struct Case {
    std::string actual;
    std::string expected;
  };
  // Fields assigned directly, with groups alone set through its setter, so groups prints as a list
  // instead of <null>.
  VXUser alice;
  alice.uid = 7;
  alice.disabled = true;
  alice.name = "alice";
  alice.__set_groups({"staff", "admins"});
  const Case cases[] = {
      {text(Unauthorized()), "Unauthorized()"},
      {text(InvalidData()), "InvalidData()"},
      {text(DirecotryServiceQueryPermission()), "DirecotryServiceQueryPermission()"},
      {text(made<saveUserDatabaseException>(
           [](saveUserDatabaseException& e) { e.reason = "disk full"; })),
       "saveUserDatabaseException(reason=disk full)"},
      {text(VXUser()),
       "VXUser(uid=0, lastUpdated=0, disabled=0, name=, description=, passwordSet=0, password=, "
       "groups=<null>)"},
      {text(alice),
       "VXUser(uid=7, lastUpdated=0, disabled=1, name=alice, description=, passwordSet=0, "
       "password=, "
       "groups=[staff, admins])"},
      {text(made<VXGroup>([](VXGroup& g) { g.__set_groupUsers({"a"}); })),
       "VXGroup(gid=0, lastUpdated=0, name=, description=, groupUsers=[a])"},
      {text(VXUserDatabase()),
       "VXUserDatabase(domain=VXDomain(lastUpdated=0, netBiosName=, dnsName=), users=[], "
       "groups=[])"},
      {text(made<VXUserDatabase>([](VXUserDatabase& d) {
         // resize adds default elements, which print in full inside the list brackets.
         d.users.resize(1);
         d.groups.resize(1);
       })),
       "VXUserDatabase(domain=VXDomain(lastUpdated=0, netBiosName=, dnsName=), "
       "users=[VXUser(uid=0, lastUpdated=0, disabled=0, name=, description=, passwordSet=0, "
       "password=, "
       "groups=<null>)], groups=[VXGroup(gid=0, lastUpdated=0, name=, description=, "
       "groupUsers=[])])"},
      {text(made<LoginAuthInfo>([](LoginAuthInfo& l) { l.password = "secret"; })),
       "LoginAuthInfo(useOtherAuthInfo=0, userName=, domain=, password=secret, otherAuthInfo=, "
       "generateSSOToken=<null>)"},
      {text(made<AuthToken>([](AuthToken& t) { t.tokenRenew = -1; })),
       "AuthToken(token=, tokenRenew=-1, tokenExpiration=0)"},
      {text(LogonExResults()),
       "LogonExResults(authToken=<null>, twoFARequestID=<null>, twoFAauthToken=<null>, "
       "encryptedData=<null>)"},
      {text(made<LogonExResults>([](LogonExResults& r) { r.__set_authToken(AuthToken()); })),
       "LogonExResults(authToken=AuthToken(token=, tokenRenew=0, tokenExpiration=0), "
       "twoFARequestID=<null>, "
       "twoFAauthToken=<null>, encryptedData=<null>)"},
      {text(DomainInfo()), "DomainInfo(localDomain=0, netBiosName=, dnsName=)"},
      {text(UserGroupInfo()),
       "UserGroupInfo(group=0, name=, description=, netBiosDomain=, userDisabled=0)"},
      {text(UserGroupInfoResolve()),
       "UserGroupInfoResolve(name2resolve=, nameResolved=, type=<null>)"},
      {text(made<UserGroupInfoResolve>([](UserGroupInfoResolve& r) { r.__set_type(65); })),
       "UserGroupInfoResolve(name2resolve=, nameResolved=, type=A)"},
      {text(made<CertInfo>([](CertInfo& c) { c.serialNumber = -7; })),
       "CertInfo(error=0, version=0, serialNumber=-7, issuerName=, alogoUsed=, activationDate=, "
       "expireDate=, "
       "certHostName=)"},
      {text(SSLConfig()), "SSLConfig(tlsv10=0, tlsv11=0, tlsv12=0, tlsv13=0)"},
      {text(ServerWebInfo()), "ServerWebInfo(serverName=, serverOS=, version=, loginUserName=)"},
      {text(RDGatewayConnectionStatistic()),
       "RDGatewayConnectionStatistic(connectionCookie=, connectionID=0, userName=, connectedOn=0, "
       "connectionDuration=0, inactiveDuration=0, targetComputer=, clientIP=, port=0, protocol=0, "
       "byteSent=0, "
       "bytesReceived=0, transportMode=<null>, countryCodeClient=<null>, "
       "countryCodeTarget=<null>)"},
      {text(made<RDGatewayConnectionStatistic>([](RDGatewayConnectionStatistic& s) {
         // port prints as -15536 after the narrowing cast. transportMode 1 is a byte and prints as
         // the raw character 0x01. countryCodeClient, assigned without its setter, prints as
         // <null>.
         s.__set_port(static_cast<int16_t>(50000));
         s.__set_transportMode(1);
         s.countryCodeClient = "DE";
       })),
       "RDGatewayConnectionStatistic(connectionCookie=, connectionID=0, userName=, connectedOn=0, "
       "connectionDuration=0, inactiveDuration=0, targetComputer=, clientIP=, port=-15536, "
       "protocol=0, "
       "byteSent=0, bytesReceived=0, transportMode=\x01, countryCodeClient=<null>, "
       "countryCodeTarget=<null>)"},
      {text(made<ConnectionAuthorizationPolicy>(
           [](ConnectionAuthorizationPolicy& p) { p.enabled = true; })),
       "ConnectionAuthorizationPolicy(uid=0, policyName=, policyOrder=0, enabled=1, methodes=0, "
       "userGroupMemebership=[], clientComputerGroupMembership=[], redirection=0, "
       "customDeviceOptions=0, "
       "lastUpdated=0)"},
      {text(ResourceAuthorizationPolicy()),
       "ResourceAuthorizationPolicy(uid=0, policyName=, policyDescription=, enabled=0, "
       "userGroups=[], "
       "computerIps=[], portList=, lastUpdated=0)"},
      {text(Icon()), "Icon(iconType=TYPE_NONE, data=)"},
      {text(made<Icon>([](Icon& i) {
         // The unnamed value 7 prints as a number, and data prints its raw bytes, NULs included,
         // which is why bytesOf builds the expected text.
         i.iconType = static_cast<IconType::type>(7);
         i.data = std::string("\x00\xff\x00\x41", 4);
       })),
       bytesOf("Icon(iconType=7, data=\x00\xff\x00\x41)")},
  };
  // Each case holds already-printed text, so a mismatch shows both full strings side by side.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, c.actual);
}

// A locale that groups digits, to show debug texts ignore the global locale.
struct GroupingPunct : std::numpunct<char> {
  // Together with the grouping "\3" below, digits are grouped in threes with commas, so 1234567
  // becomes "1,234,567".
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(CommonTypesText, NumbersIgnoreTheGlobalLocale) {
  // locale::global returns the locale it replaces. That locale is restored before any assertion,
  // so a failing ASSERT cannot leave the grouping locale in force for later tests.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
  // A stream created after the change picks up the grouping, which shows that the locale really is
  // in force while the debug text is built.
  std::ostringstream probe;
  probe << 1234567;
  VXUser user;
  user.uid = 1234567;
  // A negative value beyond 32 bits, so a 64-bit number is checked for grouping as well.
  user.lastUpdated = -9876543210;
  const std::string printed = text(user);
  std::locale::global(previous);

  ASSERT_EQ("1,234,567", probe.str()) << "the grouping locale is in force";
  EXPECT_NE(std::string::npos, printed.find("uid=1234567, lastUpdated=-9876543210,")) << printed;
}

// ---------------------------------------------------------------------------
// Exceptions.
// ---------------------------------------------------------------------------

template <class E>
void expectFieldlessExceptionWire(const char* name) {
  // Labels any failure with the exception's name, since the same checks run for three types.
  SCOPED_TRACE(name);
  EXPECT_EQ(std::string(1, '\0'), toWire(E())) << "only the field stop";
  E e;
  // An i32, a negative id, a struct nested two deep holding a list, and a list field: all must be
  // skipped, and readAll checks that every byte was consumed.
  readAll(e, Wire()
                 .i32(1, 5)
                 .str(-3, "x")
                 .nested(2, Wire().nested(1, Wire().strings(1, {"deep"})))
                 .strings(7, {"a", "b"})
                 .bytes());
  EXPECT_EQ(std::string(name) + "()", text(e));
}

TEST(CommonExceptions, FieldlessExceptionsConsumeEveryFieldAndWriteNone) {
  expectFieldlessExceptionWire<Unauthorized>("Unauthorized");
  expectFieldlessExceptionWire<InvalidData>("InvalidData");
  expectFieldlessExceptionWire<DirecotryServiceQueryPermission>("DirecotryServiceQueryPermission");
}

TEST(CommonExceptions, WhatShowsTheDebugTextBuiltAfreshOnEveryCall) {
  EXPECT_STREQ("TException - service has thrown: Unauthorized()", Unauthorized().what());
  EXPECT_STREQ("TException - service has thrown: InvalidData()", InvalidData().what());
  EXPECT_STREQ("TException - service has thrown: DirecotryServiceQueryPermission()",
               DirecotryServiceQueryPermission().what());

  saveUserDatabaseException e;
  e.__set_reason("disk full");
  const std::exception& asStd = e;
  // Calling through a std::exception reference shows that the generated what is reached by virtual
  // dispatch.
  const char* first = asStd.what();
  EXPECT_STREQ("TException - service has thrown: saveUserDatabaseException(reason=disk full)",
               first);
  // The returned pointer is the holder's buffer. The next what call rebuilds that text, as the
  // change of reason below shows.
  EXPECT_EQ(first, e.thriftTExceptionMessageHolder_.c_str());
  e.reason = "quota";
  EXPECT_STREQ("TException - service has thrown: saveUserDatabaseException(reason=quota)",
               asStd.what());
  EXPECT_EQ("TException - service has thrown: saveUserDatabaseException(reason=quota)",
            e.thriftTExceptionMessageHolder_);
}

TEST(CommonExceptions, CopyTakesFieldsAndFlagsButNoText) {
  saveUserDatabaseException source;
  source.__set_reason("disk full");
  source.__isset.reason = true;
  // Fills source's text holder first, so the checks below show that a copy does not take it over.
  source.what();

  saveUserDatabaseException copy(source);
  EXPECT_EQ("disk full", copy.reason);
  EXPECT_TRUE(copy.__isset.reason);
  EXPECT_TRUE(copy.thriftTExceptionMessageHolder_.empty());
  // The base message stays empty in the copy, so the base what falls back to its default text.
  EXPECT_STREQ("Default TException.", copy.TException::what()) << "base message is empty";
  EXPECT_STREQ("TException - service has thrown: saveUserDatabaseException(reason=disk full)",
               copy.what());

  // Assignment takes fields and flags; the target keeps its own text holder.
  saveUserDatabaseException target;
  target.__set_reason("old");
  target.what();
  target = source;
  EXPECT_EQ("disk full", target.reason);
  EXPECT_TRUE(target.__isset.reason);
  // The target's holder still has the text from its own earlier what, which mentions "old", until
  // what is called again.
  EXPECT_EQ("TException - service has thrown: saveUserDatabaseException(reason=old)",
            target.thriftTExceptionMessageHolder_);

  saveUserDatabaseException other;
  // swap exchanges fields and flags, leaving copy with a default reason and no flag.
  swap(copy, other);
  EXPECT_EQ("disk full", other.reason);
  EXPECT_TRUE(other.__isset.reason);
  EXPECT_FALSE(copy.__isset.reason);

  // What a client does with a received exception: throw a copy of it.
  try {
    // Throwing a copy leaves its holder empty, but the caught what builds the full text anew.
    throw saveUserDatabaseException(source);
  } catch (const TException& caught) {
    EXPECT_STREQ("TException - service has thrown: saveUserDatabaseException(reason=disk full)",
                 caught.what());
  }
}

TEST(CommonExceptions, FieldlessAssignmentAndSwapChangeNothing) {
  Unauthorized a, b;
  a.what();
  const std::string held = a.thriftTExceptionMessageHolder_;
  // Neither assignment nor swap moves the text holders: a keeps its text and b's stays empty.
  a = b;
  swap(a, b);
  EXPECT_EQ(held, a.thriftTExceptionMessageHolder_);
  EXPECT_TRUE(b.thriftTExceptionMessageHolder_.empty());
}

TEST(CommonExceptions, SaveUserDatabaseExceptionWithoutReasonWritesAnEmptyOne) {
  // Field 2 is unknown and field 1 arrives as an i32, so both are skipped and reason stays empty
  // and unflagged.
  saveUserDatabaseException e =
      fromWire<saveUserDatabaseException>(Wire().str(2, "x").i32(1, 5).bytes());
  EXPECT_TRUE(e.reason.empty());
  EXPECT_FALSE(e.__isset.reason);
  // reason is written even when unset: a 3-byte header, a four-byte length of zero and the field
  // stop make 8 bytes.
  EXPECT_EQ(std::string("\x0b\x00\x01\x00\x00\x00\x00\x00", 8), toWire(e));
}

// ---------------------------------------------------------------------------
// Recursion guard.
// ---------------------------------------------------------------------------

TEST(CommonTypesDepth, NestingAtTheLimitPassesOneDeeperThrows) {
  VXUserDatabase db;  // two levels: the database and its domain or users
  db.__set_users({VXUser()});
  const std::string bytes = toWire(db);
  // The header of field 1, the first thing write emits before it descends into the domain.
  const std::string domainHeader("\x0c\x00\x01", 3);

  struct Case {
    int limit;
    bool throws;
  };
  // A limit of 2 allows the database plus one nested level, while a limit of 1 fails on entering
  // the domain.
  for (const Case c : {Case{2, false}, Case{1, true}}) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    // Writer and reader each get their own buffer carrying the same limit.
    auto out = std::make_shared<TMemoryBuffer>(withRecursionLimit(c.limit));
    TBinaryProtocol writer(out);
    auto in = inputBuffer(bytes, withRecursionLimit(c.limit));
    TBinaryProtocol reader(in);
    VXUserDatabase back;
    if (!c.throws) {
      // Within the limit, write and read both report the full byte count.
      EXPECT_EQ(bytes.size(), db.write(&writer));
      EXPECT_EQ(bytes.size(), back.read(&reader));
      continue;
    }
    try {
      db.write(&writer);
      ADD_FAILURE() << "write passed the limit";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::DEPTH_LIMIT, e.getType());
      // Only the domain's field header reached the buffer: the outer struct was entered and the
      // header written before the nested write threw.
      EXPECT_EQ(domainHeader, out->getBufferAsString()) << "thrown by the nested write";
    }
    try {
      back.read(&reader);
      ADD_FAILURE() << "read passed the limit";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::DEPTH_LIMIT, e.getType());
      // The reader consumed exactly the 3-byte header before the nested read threw.
      EXPECT_EQ(bytes.size() - domainHeader.size(), in->available_read())
          << "thrown by the nested read";
    }
  }

  // A flat record needs one level; none at all is refused before any byte.
  auto none = std::make_shared<TMemoryBuffer>(withRecursionLimit(0));
  TBinaryProtocol refused(none);
  // With a limit of 0, even the outer struct of a flat record is refused.
  EXPECT_THROW(SSLConfig().write(&refused), TProtocolException);
  EXPECT_EQ("", none->getBufferAsString());
}

// ---------------------------------------------------------------------------
// IconType names.
// ---------------------------------------------------------------------------

TEST(IconTypeText, NamesKnownValuesAndPrintsOthersAsNumbers) {
  struct Case {
    int value;
    const char* expected;
  };
  // Named values are printed by name, and unnamed values lying between or above them print as
  // decimal numbers.
  const Case cases[] = {
      {0, "TYPE_NONE"},
      {1, "TYPE_DESKTOP_STD"},
      {2, "TYPE_REMOTEAPP_STD"},
      {3, "TYPE_ICON"},
      {16, "TYPE_PNG_16"},
      {32, "TYPE_PNG_32"},
      {48, "TYPE_PNG_48"},
      {64, "TYPE_PNG_64"},
      {100, "TYPE_PNG_100"},
      {256, "TYPE_PNG_256"},
      {4, "4"},
      {15, "15"},
      {96, "96"},
      {128, "128"},
      {257, "257"},
      {511, "511"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, to_string(static_cast<IconType::type>(c.value))) << c.value;
  }
  // The name table holds exactly the ten named values listed above.
  EXPECT_EQ(10u, _IconType_VALUES_TO_NAMES.size());
}

TEST(IconTypeText, StreamOutputUsesTheStreamFormatOnlyForUnnamedValues) {
  // std::hex applies only to the unnamed values, so 255 becomes "ff". setw and setfill shape only
  // the last value, giving "000a", while named values print by name.
  std::ostringstream out;
  out << std::hex << static_cast<IconType::type>(255) << ' ' << IconType::TYPE_ICON << ' '
      << IconType::TYPE_PNG_16 << ' ' << std::setw(4) << std::setfill('0')
      << static_cast<IconType::type>(10);
  EXPECT_EQ("ff TYPE_ICON TYPE_PNG_16 000a", out.str());
}

}  // namespace
