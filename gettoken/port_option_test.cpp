/*
 * Tests checkedPort at both ends of 1..65535, just outside them and at INT_MIN.
 */
#include "gettoken/port_option.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <boost/program_options/errors.hpp>

namespace {

TEST(CheckedPort, KeepsEveryTcpPort) {
  for (int port : {1, 443, 8443, 65535}) {
    EXPECT_EQ(checkedPort(port), port);
  }
}

TEST(CheckedPort, RejectsValuesThatAreNoPortWithTheParsersMessage) {
  const struct {
    int value;
    const char* message;
  } cases[] = {
      {0, "the argument ('0') for option '--port' is invalid"},
      {-1, "the argument ('-1') for option '--port' is invalid"},
      {65536, "the argument ('65536') for option '--port' is invalid"},
      {70000, "the argument ('70000') for option '--port' is invalid"},
      {INT_MIN, "the argument ('-2147483648') for option '--port' is invalid"},
  };
  // A bad value must throw invalid_option_value with the exact parser text. ADD_FAILURE marks an
  // accepted value without stopping the loop, so the other cases still run.
  for (const auto& c : cases) {
    try {
      checkedPort(c.value);
      ADD_FAILURE() << "accepted " << c.value;
    } catch (const boost::program_options::invalid_option_value& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
