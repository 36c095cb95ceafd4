/*
 * Tests the verification options as parsed from a command line, the wording of a refused
 * certificate, loading trust anchors into a real factory's context, the size caps of the capped
 * binary protocol, and DialledHostAccessManager's matching of certificate names. Every case builds
 * its input in memory: argument vectors, raw address bytes, or protocol bytes written into a
 * TMemoryBuffer, with no connection opened.
 */
#include "common/peer_verification.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include <arpa/inet.h>

#include "common/capped_binary_protocol.h"
#include "common/dialled_host_access_manager.h"
#include "common/peer_verification_options.h"

namespace po = boost::program_options;
using apache::thrift::protocol::T_STRING;
using apache::thrift::protocol::T_STRUCT;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TSSLSocketFactory;

namespace {

// A program name is put first because parse_command_line treats the first argument as the program;
// notify runs the options' checks, so malformed arguments throw po::error here.
PeerVerification parse(std::vector<const char*> args) {
  po::options_description options("");
  addPeerVerificationOptions(options);
  args.insert(args.begin(), "program");
  po::variables_map values;
  po::store(po::parse_command_line(static_cast<int>(args.size()), args.data(), options), values);
  po::notify(values);
  return peerVerificationFrom(values);
}

TEST(PeerVerificationOptions, VerifyByDefaultCafileAndInsecure) {
  EXPECT_TRUE(parse({}).verify);
  EXPECT_EQ("", parse({}).caFile);
  EXPECT_EQ("/tmp/ca.pem", parse({"--cafile", "/tmp/ca.pem"}).caFile);
  EXPECT_TRUE(parse({"--cafile", "/tmp/ca.pem"}).verify);
  EXPECT_FALSE(parse({"--insecure"}).verify);
  // --insecure turns verification off even when --cafile is also given.
  EXPECT_FALSE(parse({"--insecure", "--cafile", "/tmp/ca.pem"}).verify);
  // --insecure takes no value, and --cafile requires one, so both forms are refused by the parser.
  EXPECT_THROW(parse({"--insecure=yes"}), po::error);
  EXPECT_THROW(parse({"--cafile"}), po::error);
}

TEST(PeerVerification, RefusedCertificateMessageNamesServerPortAndReason) {
  EXPECT_EQ("certificate verification of server 'srv:8443' failed: self-signed certificate",
            connectionFailureMessage("srv", 8443, "self-signed certificate", "failed!"));
  EXPECT_EQ("failed!", connectionFailureMessage("srv", 8443, "", "failed!"));
}

TEST(PeerVerification, NoHandshakeMeansNoChainFailure) {
  EXPECT_EQ("", chainVerificationFailure(nullptr));
  EXPECT_EQ("the server presented no certificate", hostCheckFailure(nullptr, "srv"));
}

// Exposes the protected ctx_ of TSSLSocketFactory so the test can hand the SSL_CTX to
// requirePeerCertificate and read its verify mode back.
class ContextFactory : public TSSLSocketFactory {
 public:
  SSL_CTX* context() { return ctx_->get(); }
};

TEST(PeerVerification, UnreadableCaFileIsATrustAnchorError) {
  ContextFactory factory;
  try {
    requirePeerCertificate(factory, factory.context(), "/nonexistent/ca.pem");
    FAIL() << "no exception";
  } catch (const TrustAnchorError& e) {
    EXPECT_STREQ("cannot load trusted certificates from '/nonexistent/ca.pem'", e.what());
  }
  // An empty caFile takes the system-store branch; the verify mode checked next is what
  // authenticate(true) left on the context.
  EXPECT_NO_THROW(requirePeerCertificate(factory, factory.context(), ""));
  EXPECT_EQ(SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE,
            SSL_CTX_get_verify_mode(factory.context()));
}

// What the capped protocol makes of a reply that announces a size.
class CappedProtocol : public ::testing::Test {
 protected:
  std::shared_ptr<TMemoryBuffer> buffer = std::make_shared<TMemoryBuffer>();
  std::shared_ptr<apache::thrift::protocol::TBinaryProtocol> protocol =
      makeCappedBinaryProtocol(buffer);

  // Writes size as four big-endian bytes, the way the binary protocol reads a length; 3 gives 00
  // 00 00 03.
  void announce(int32_t size) {
    uint8_t bytes[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                        static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    buffer->write(bytes, 4);
  }
  // A binary list header is one element-type byte followed by the four-byte size.
  void announceList(TType elementType, int32_t size) {
    uint8_t type = static_cast<uint8_t>(elementType);
    buffer->write(&type, 1);
    announce(size);
  }
};

// The buffer holds only the four size bytes, so reading the body would run off its end; a
// SIZE_LIMIT error shows the size is refused before any body is read or allocated.
TEST_F(CappedProtocol, StringBeyondTheCapFailsBeforeAllocating) {
  announce(kMaxStringBytes + 1);
  std::string text;
  try {
    protocol->readString(text);
    FAIL() << "no exception";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType());
  }
}

TEST_F(CappedProtocol, StringWithinTheCapReads) {
  announce(3);
  buffer->write(reinterpret_cast<const uint8_t*>("abc"), 3);
  std::string text;
  protocol->readString(text);
  EXPECT_EQ("abc", text);
}

TEST_F(CappedProtocol, ListBeyondTheCapFails) {
  announceList(T_STRUCT, kMaxContainerElements + 1);
  TType type;
  uint32_t size = 0;
  try {
    protocol->readListBegin(type, size);
    FAIL() << "no exception";
  } catch (const TProtocolException& e) {
    EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType());
  }
}

// Only the header is written, so this checks that 1000000 is within kMaxContainerElements without
// reading any element.
TEST_F(CappedProtocol, AMillionElementListPasses) {
  announceList(T_STRING, 1000000);
  TType type;
  uint32_t size = 0;
  protocol->readListBegin(type, size);
  EXPECT_EQ(1000000u, size);
}

// In the strict binary header the first word is the version 0x8001 in its high half, so the first
// two bytes are 0x80 and 0x01.
TEST_F(CappedProtocol, WritesStrictHeaders) {
  protocol->writeMessageBegin("getVersion", apache::thrift::protocol::T_CALL, 0);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  buffer->getBuffer(&data, &length);
  ASSERT_GE(length, 2u);
  EXPECT_EQ(0x80, data[0]);
  EXPECT_EQ(0x01, data[1]);
}

// An address in the certificate counts only for a host dialled as that
// address, whatever address the connection reached.
TEST(DialledHostAccessManager, AddressNamesMatchOnlyTheDialledAddress) {
  using Decision = apache::thrift::transport::AccessManager::Decision;
  // The reached address is IPv4 loopback; v4 and v6 are the raw 4- and 16-byte forms an IP address
  // entry of a certificate takes, passed with their lengths.
  sockaddr_storage reached{};
  reinterpret_cast<sockaddr_in&>(reached).sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &reinterpret_cast<sockaddr_in&>(reached).sin_addr);
  in_addr loopback;
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  in6_addr loopback6;
  inet_pton(AF_INET6, "::1", &loopback6);
  const char* v4 = reinterpret_cast<const char*>(&loopback);
  const char* v6 = reinterpret_cast<const char*>(&loopback6);

  EXPECT_EQ(Decision::ALLOW, DialledHostAccessManager("127.0.0.1").verify(reached, v4, 4));
  // SKIP, not a denial: this entry does not allow the dialled host, and the decision is left to
  // the certificate's other names.
  EXPECT_EQ(Decision::SKIP, DialledHostAccessManager("127.0.0.2").verify(reached, v4, 4));
  EXPECT_EQ(Decision::SKIP, DialledHostAccessManager("vm").verify(reached, v4, 4));
  EXPECT_EQ(Decision::SKIP, DialledHostAccessManager("localhost").verify(reached, v4, 4));
  EXPECT_EQ(Decision::ALLOW, DialledHostAccessManager("::1").verify(reached, v6, 16));
  // A 16-byte entry never matches a host dialled as an IPv4 address, even one naming the same
  // loopback.
  EXPECT_EQ(Decision::SKIP, DialledHostAccessManager("127.0.0.1").verify(reached, v6, 16));
  EXPECT_EQ(Decision::SKIP, DialledHostAccessManager("").verify(reached, v4, 4));
}

TEST(DialledHostAccessManager, DnsNamesAsTheLibraryMatchesThem) {
  using Decision = apache::thrift::transport::AccessManager::Decision;
  DialledHostAccessManager manager("srv.example.org");
  EXPECT_EQ(Decision::ALLOW, manager.verify("srv.example.org", "srv.example.org", 15));
  EXPECT_EQ(Decision::ALLOW, manager.verify("srv.example.org", "*.example.org", 13));
  EXPECT_EQ(Decision::SKIP, manager.verify("srv.example.org", "other.example.org", 17));
  sockaddr_storage any{};
  // The address-only check gives SKIP for this manager: the peer's address alone does not make it
  // allow.
  EXPECT_EQ(Decision::SKIP, manager.verify(any));
}

}  // namespace
