// prepared_reply_sender: the benchmark's reference for a server that sends
// prepared replies at full speed. One thread, blocking OpenSSL: it reads a
// request (headers and Content-Length body), then answers it with one
// SSL_write of a response prepared at start-up. The n-th request on a
// connection gets the n-th reply file (the last one once they run out),
// whatever it asked; the benchmark sends its requests in that order. The
// headers are those VTRXtestServer sends for a kept reply.
//
// Usage: prepared_reply_sender CHAIN_PEM KEY_PEM REPLY_FILE...
//   Listens on 127.0.0.1 at a free port and prints "port: N" when ready.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads one request; false when the client is gone or sent something else.
bool readRequest(SSL* tls, std::string& pending) {
  char buffer[16384];
  std::size_t headerEnd;
  while ((headerEnd = pending.find("\r\n\r\n")) == std::string::npos) {
    int got = SSL_read(tls, buffer, sizeof buffer);
    if (got <= 0)
      return false;
    pending.append(buffer, got);
  }
  std::size_t bodyLength = 0;
  for (const char* name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    std::size_t at = pending.find(name);
    if (at != std::string::npos && at < headerEnd)
      bodyLength = std::strtoul(pending.c_str() + at + std::strlen(name), nullptr, 10);
  }
  const std::size_t requestEnd = headerEnd + 4 + bodyLength;
  while (pending.size() < requestEnd) {
    int got = SSL_read(tls, buffer, sizeof buffer);
    if (got <= 0)
      return false;
    pending.append(buffer, got);
  }
  pending.erase(0, requestEnd);
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: prepared_reply_sender CHAIN_PEM KEY_PEM REPLY_FILE...\n");
    return 2;
  }
  std::vector<std::string> responses;
  for (int i = 3; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    std::string body{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    responses.push_back(
        "HTTP/1.1 200 OK\r\nServer: VTRXtestServer\r\nContent-Type: "
        "application/x-thrift\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  std::signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply ends its connection only
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_chain_file(context, argv[1]) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, argv[2], SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "cannot load the certificate chain or key\n");
    return 1;
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("port: %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  for (;;) {
    int connection = accept(listener, nullptr, nullptr);
    if (connection < 0)
      continue;
    int on = 1;  // the last record of a reply goes out at once, not after an ACK
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, connection);
    if (SSL_accept(tls) == 1) {
      std::string pending;
      for (std::size_t n = 0; readRequest(tls, pending); ++n) {
        const std::string& response = responses[std::min(n, responses.size() - 1)];
        if (SSL_write(tls, response.data(), static_cast<int>(response.size())) <= 0)
          break;
      }
      SSL_shutdown(tls);
    }
    SSL_free(tls);
    close(connection);
  }
}
