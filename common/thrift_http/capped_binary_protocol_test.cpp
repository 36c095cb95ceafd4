/*
 * Tests the capped protocol by writing hand-built length prefixes into a memory buffer and reading
 * them back. A string or list announced past its cap must fail with SIZE_LIMIT, sizes within the
 * caps must read, and a written message header must start with the strict version bytes.
 */
#include "common/thrift_http/capped_binary_protocol.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <memory>
#include <string>

using apache::thrift::protocol::T_STRING;
using apache::thrift::protocol::T_STRUCT;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

namespace {

// What the capped protocol makes of a reply that announces a size.
class CappedProtocol : public ::testing::Test {
 protected:
  std::shared_ptr<TMemoryBuffer> buffer = std::make_shared<TMemoryBuffer>();
  std::shared_ptr<apache::thrift::protocol::TBinaryProtocol> protocol =
      makeCappedBinaryProtocol(buffer);

  // Writes size as the four big-endian bytes that the binary protocol reads as a length; for
  // example, 3 becomes 00 00 00 03.
  void announce(int32_t size) {
    uint8_t bytes[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                        static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    buffer->write(bytes, 4);
  }
  // A list header is one element-type byte followed by the four-byte count.
  void announceList(TType elementType, int32_t size) {
    uint8_t type = static_cast<uint8_t>(elementType);
    buffer->write(&type, 1);
    announce(size);
  }
};

TEST_F(CappedProtocol, StringBeyondTheCapFailsBeforeAllocating) {
  // No string bytes follow the length, so SIZE_LIMIT must come from the announced length alone.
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

// One million is below the two-million cap, so a large real list still passes; no elements follow
// because only the header is read.
TEST_F(CappedProtocol, AMillionElementListPasses) {
  announceList(T_STRING, 1000000);
  TType type;
  uint32_t size = 0;
  protocol->readListBegin(type, size);
  EXPECT_EQ(1000000u, size);
}

TEST_F(CappedProtocol, WritesStrictHeaders) {
  protocol->writeMessageBegin("getVersion", apache::thrift::protocol::T_CALL, 0);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  buffer->getBuffer(&data, &length);
  ASSERT_GE(length, 2u);
  // With strict write on, each message header begins with the version word, whose first two bytes
  // are 0x80 and 0x01.
  EXPECT_EQ(0x80, data[0]);
  EXPECT_EQ(0x01, data[1]);
}

}  // namespace
