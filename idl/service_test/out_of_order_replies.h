// Replies that come out of order on a concurrent client's connection: the
// hand-over of a reply from one receiving thread to the other.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "idl/service_test/binary_messages.h"
#include "idl/service_test/test_connection.h"

namespace service_test {

// The concurrent client's two calls, sent already, answered out of order:
// the reply to the second comes first. The first receiver reads that
// reply's header, hands it over to the second receiver and waits for its
// own reply, which comes last.
inline void receiveOutOfOrder(TestConnection& connection, const std::function<void()>& receiveFirst,
                              const std::string& secondReply,
                              const std::function<void()>& receiveSecond,
                              const std::string& firstReply) {
  connection.readWait = std::chrono::seconds(10);
  connection.supply(secondReply);
  std::thread first(receiveFirst);
  const size_t headerSize = secondReply.size() - splitMessage(secondReply).body.size();
  const bool handedOver = connection.waitForBytesRead(headerSize, std::chrono::seconds(10));
  EXPECT_TRUE(handedOver) << "the first receiver never read the header of the second reply";
  if (handedOver) {
    std::thread second(receiveSecond);
    second.join();
  }
  connection.supply(firstReply);
  first.join();
}

}  // namespace service_test
