// The check of a processor's answer to a call of a method it does not know.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocol.h>

#include "idl/service_test/binary_messages.h"

namespace service_test {

// Checks the answer to a call of an unknown method: a T_EXCEPTION under the
// name and sequence id received, carrying UNKNOWN_METHOD.
inline void expectUnknownMethodAnswer(const std::string& answer, const std::string& name,
                                      int32_t seqid) {
  using apache::thrift::TApplicationException;
  SplitMessage reply = splitMessage(answer);
  EXPECT_EQ(name, reply.header.name);
  EXPECT_EQ(apache::thrift::protocol::T_EXCEPTION, reply.header.type);
  EXPECT_EQ(seqid, reply.header.seqid);
  TApplicationException x = applicationException(reply.body);
  EXPECT_EQ(TApplicationException::UNKNOWN_METHOD, x.getType());
  EXPECT_EQ("Invalid method name: '" + name + "'", std::string(x.what()));
}

}  // namespace service_test
