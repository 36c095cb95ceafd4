// The access manager with which a client's TLS socket checks, after the
// handshake, that the server's certificate names the host it dialled.
//
// It is the Thrift library's DefaultClientAccessManager (DNS names, with a
// wildcard in the leftmost label, then the common name) with one
// difference: an IP address in the certificate counts only when the dialled
// host is that address written as such. The library's manager compares it
// with the address the connection reached instead, so a certificate issued
// for an address would be accepted for any name that resolves to it.
#pragma once

#include <string>

#include <thrift/transport/TSSLSocket.h>

class DialledHostAccessManager : public apache::thrift::transport::DefaultClientAccessManager {
 public:
  explicit DialledHostAccessManager(std::string host);

  Decision verify(const sockaddr_storage& sa, const char* data, int size) noexcept override;
  using DefaultClientAccessManager::verify;

 private:
  std::string host_;
};
