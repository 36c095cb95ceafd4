/*
 * Builds the binary protocol with the string and container caps from the header, strict read off
 * and strict write on.
 */
#include "common/thrift_http/capped_binary_protocol.h"

std::shared_ptr<apache::thrift::protocol::TBinaryProtocol> makeCappedBinaryProtocol(
    std::shared_ptr<apache::thrift::transport::TTransport> transport) {
  return std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
      transport, kMaxStringBytes, kMaxContainerElements, false, true);
}
