#include "testserver/https_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testserver/request_dispatcher.h"

namespace testserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// One client connection: the TLS handshake, then requests read and answered
// in turn until the client goes, the answer is to drop the connection, or
// to stay silent (the connection is parked: kept open and never read again),
// or the connection waits for its next request longer than the keep-alive
// time out (ServerState) allows.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Park = std::function<void(std::shared_ptr<Connection>)>;

  Connection(tcp::socket socket, asio::ssl::context& tls, int number, ServerState& state, Park park)
      : stream_(std::move(socket), tls),
        number_(number),
        state_(state),
        dispatcher_(state),
        park_(std::move(park)) {}

  void start(bool mute) {
    if (mute) {
      park_(shared_from_this());
      return;
    }
    if (state_.demandClientCertificate) {
      SSL* const ssl = stream_.native_handle();
      SSL_set_min_proto_version(ssl, TLS1_3_VERSION);
      SSL_set_verify(ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    auto self = shared_from_this();
    stream_.async_handshake(asio::ssl::stream_base::server, [self](beast::error_code error) {
      if (!error) {
        self->readRequest(false);
      } else if (self->state_.demandClientCertificate) {
        // Kept open and never read, so that the client reads the alert
        // before the end of the connection (a close with its request
        // unread would reset the connection).
        self->park_(self);
      }
    });
  }

  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

 private:
  // Reads the next request; after a reply, within the keep-alive time out.
  void readRequest(bool afterReply) {
    parser_.emplace();
    parser_->body_limit(64 * 1024 * 1024);
    auto self = shared_from_this();
    waitingForRequest_ = true;
    idleTooLong_ = false;
    const std::chrono::milliseconds keepAlive(state_.keepAliveTimeoutMilliseconds.load());
    if (afterReply && keepAlive.count() > 0) {
      idle_.expires_after(keepAlive);
      idle_.async_wait([self](beast::error_code error) {
        if (!error && self->waitingForRequest_) {
          self->idleTooLong_ = true;
          beast::get_lowest_layer(self->stream_).cancel();
        }
      });
    }
    http::async_read(stream_, buffer_, *parser_, [self](beast::error_code error, size_t) {
      self->waitingForRequest_ = false;
      self->idle_.cancel();
      if (error) {
        if (self->idleTooLong_) {
          self->closeIdle();
        } else {
          self->close();
        }
        return;
      }
      self->answer(self->parser_->release());
    });
  }

  // As a front-end closes a kept connection that was idle too long: a
  // close_notify, then the socket, without waiting long for the client's.
  void closeIdle() {
    auto self = shared_from_this();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::milliseconds(100));
    stream_.async_shutdown([self](beast::error_code) {
      self->close();
      ++self->state_.idleConnectionsClosed;
    });
  }

  void answer(http::request<http::string_body> request) {
    HttpRequest view;
    view.connection = number_;
    view.verb = std::string(request.method_string());
    view.target = std::string(request.target());
    view.host = std::string(request[http::field::host]);
    view.body = std::move(request.body());
    HttpAnswer answer = dispatcher_.dispatch(view);

    switch (answer.action) {
      case HttpAnswer::Action::DropConnection:
        close();
        return;
      case HttpAnswer::Action::StaySilent:
        park_(shared_from_this());
        return;
      case HttpAnswer::Action::Respond:
      case HttpAnswer::Action::RespondThenClose:
        break;
    }
    if (answer.delivery == HttpAnswer::Delivery::Raw) {
      // The bytes go out, then the connection waits as if more were to come.
      auto raw = std::make_shared<const std::string>(std::move(answer.raw));
      auto self = shared_from_this();
      asio::async_write(stream_, asio::buffer(*raw), [self, raw](beast::error_code error, size_t) {
        if (error) {
          self->close();
        } else {
          self->park_(self);
        }
      });
      return;
    }
    if (answer.preparedBody) {
      sendPrepared(std::move(answer.preparedBody), request.version(), request.keep_alive());
      return;
    }
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status),
        answer.version != 0 ? answer.version : request.version());
    if (!answer.reason.empty()) {
      response->reason(answer.reason);
    }
    response->set(http::field::server, "VTRXtestServer");
    response->set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.extraFields) {
      response->insert(name, value);
    }
    response->keep_alive(request.keep_alive() && answer.keepAlive);
    response->body() = std::move(answer.body);
    response->prepare_payload();

    const bool closeAfter = answer.action == HttpAnswer::Action::RespondThenClose;
    if (closeAfter) {
      // The reply's bytes wait for the end of the stream and go out with
      // it, so that a client sees the end as soon as it has the reply.
      const int on = 1;
      setsockopt(beast::get_lowest_layer(stream_).socket().native_handle(), IPPROTO_TCP, TCP_CORK,
                 &on, sizeof on);
    }
    const bool keepAlive = response->keep_alive();
    if (!answer.unasked.empty()) {
      // The bytes that no request asked for go out with the response, in
      // one write, so that a client has them as soon as the response.
      std::ostringstream bytes;
      bytes << *response << answer.unasked;
      auto whole = std::make_shared<const std::string>(bytes.str());
      auto self = shared_from_this();
      asio::async_write(stream_, asio::buffer(*whole),
                        [self, whole, closeAfter, keepAlive](beast::error_code error, size_t) {
                          self->afterAnswer(error, closeAfter, keepAlive);
                        });
      return;
    }
    if (answer.delivery != HttpAnswer::Delivery::Whole || !answer.interim.empty()) {
      sendInSteps(*response, answer, closeAfter, keepAlive);
      return;
    }
    auto self = shared_from_this();
    http::async_write(stream_, *response,
                      [self, response, closeAfter, keepAlive](beast::error_code error, size_t) {
                        self->afterAnswer(error, closeAfter, keepAlive);
                      });
  }

  // Sends a kept reply as it is, without copying it: the headers that the
  // serializer would write, then the kept bytes in one write.
  void sendPrepared(std::shared_ptr<const std::string> body, unsigned version, bool keepAlive) {
    http::response<http::empty_body> response(http::status::ok, version);
    response.set(http::field::server, "VTRXtestServer");
    response.set(http::field::content_type, HttpAnswer().contentType);
    response.keep_alive(keepAlive);
    response.content_length(body->size());
    std::ostringstream headers;
    headers << response.base();
    auto head = std::make_shared<const std::string>(headers.str());
    keepAlive = response.keep_alive();
    // The kept bytes follow the headers at once, not after the client's
    // acknowledgement of them.
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), ignored);
    auto self = shared_from_this();
    asio::async_write(stream_, asio::buffer(*head),
                      [self, head, body, keepAlive](beast::error_code error, size_t) {
                        if (error) {
                          self->close();
                          return;
                        }
                        asio::async_write(self->stream_, asio::buffer(*body),
                                          [self, body, keepAlive](beast::error_code error, size_t) {
                                            self->afterAnswer(error, false, keepAlive);
                                          });
                      });
  }

  // After an answer went out: close, read the next request or end the TLS
  // session.
  void afterAnswer(beast::error_code error, bool closeAfter, bool keepAlive) {
    if (error || closeAfter) {
      close();
    } else if (keepAlive) {
      readRequest(true);
    } else {
      auto self = shared_from_this();
      stream_.async_shutdown([self](beast::error_code) { self->close(); });
    }
  }

  // Sends the answer's interim replies and the response as its delivery
  // says: whole, dripping or chunked.
  void sendInSteps(http::response<http::string_body>& response, const HttpAnswer& answer,
                   bool closeAfter, bool keepAlive) {
    if (answer.delivery == HttpAnswer::Delivery::Chunked) {
      response.chunked(true);
    }
    std::ostringstream headers;
    headers << answer.interim << response.base();
    auto bytes = std::make_shared<std::string>(headers.str());
    const std::size_t headerBytes = bytes->size();
    const std::string& body = response.body();
    const auto chunkBytes = [&answer](std::size_t chunkNumber) {
      return chunkNumber < answer.chunkSizes.size() ? answer.chunkSizes[chunkNumber]
                                                    : answer.dripBytes;
    };
    if (answer.delivery == HttpAnswer::Delivery::Chunked) {
      std::size_t chunkNumber = 0;
      for (std::size_t at = 0; at < body.size(); at += chunkBytes(chunkNumber++)) {
        const std::string chunk = body.substr(at, chunkBytes(chunkNumber));
        std::ostringstream size;
        size << std::hex << chunk.size();
        *bytes += size.str() + answer.chunkExtension + "\r\n" + chunk + "\r\n";
      }
      *bytes += "0\r\n" + answer.trailers + "\r\n";
    } else {
      *bytes += body;
    }
    const std::size_t first = answer.delivery == HttpAnswer::Delivery::DripBody ? headerBytes
                              : answer.delivery == HttpAnswer::Delivery::DripHeaders
                                  ? answer.dripBytes
                                  : bytes->size();
    writeStep(bytes, 0, first, answer.dripBytes, answer.dripInterval, closeAfter, keepAlive);
  }

  // Writes the next `next` bytes (at least one), then the rest `step` bytes
  // at a time, waiting `interval` after each write.
  void writeStep(std::shared_ptr<const std::string> bytes, std::size_t sent, std::size_t next,
                 std::size_t step, std::chrono::milliseconds interval, bool closeAfter,
                 bool keepAlive) {
    if (sent == bytes->size()) {
      afterAnswer({}, closeAfter, keepAlive);
      return;
    }
    next = std::min(std::max<std::size_t>(next, 1), bytes->size() - sent);
    auto self = shared_from_this();
    asio::async_write(
        stream_, asio::buffer(bytes->data() + sent, next), [=](beast::error_code error, size_t) {
          if (error) {
            self->close();
            return;
          }
          self->timer_.expires_after(interval);
          self->timer_.async_wait([=](beast::error_code error) {
            if (error) {
              self->close();
            } else {
              self->writeStep(bytes, sent + next, step, step, interval, closeAfter, keepAlive);
            }
          });
        });
  }

  beast::ssl_stream<beast::tcp_stream> stream_;
  int number_;
  ServerState& state_;
  RequestDispatcher dispatcher_;
  Park park_;
  beast::flat_buffer buffer_;
  asio::steady_timer timer_{stream_.get_executor()};
  asio::steady_timer idle_{stream_.get_executor()};  // the keep-alive time out
  bool waitingForRequest_ = false;
  bool idleTooLong_ = false;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// Declared so that destruction runs connections first, then the io context
// (whose pending operations hold the other connections), then TLS.
struct HttpsServer::Impl {
  asio::ssl::context tls{asio::ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  ServerState& state;
  std::atomic<int> connections{0};
  std::vector<std::shared_ptr<Connection>> silent;  // touched on the server thread only
  std::thread thread;

  explicit Impl(ServerState& serverState) : state(serverState) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error)
        return;  // the acceptor was closed
      int number = ++connections;
      std::make_shared<Connection>(
          std::move(socket), tls, number, state,
          [this](std::shared_ptr<Connection> c) { silent.push_back(std::move(c)); })
          ->start(state.muteConnections);
      accept();
    });
  }
};

HttpsServer::HttpsServer(ServerState& state, const CertificateFiles& certificate, uint16_t port)
    : impl_(std::make_unique<Impl>(state)) {
  impl_->tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3);
  impl_->tls.use_certificate_chain_file(certificate.chainFile);
  impl_->tls.use_private_key_file(certificate.keyFile, asio::ssl::context::pem);

  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  try {
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
  } catch (const boost::system::system_error& error) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             error.code().message());
  }
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

HttpsServer::~HttpsServer() {
  asio::post(impl_->io, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    for (auto& connection : impl_->silent)
      connection->close();
    impl_->silent.clear();
    impl_->io.stop();
  });
  impl_->thread.join();
}

uint16_t HttpsServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

int HttpsServer::acceptedConnections() const {
  return impl_->connections;
}

}  // namespace testserver
