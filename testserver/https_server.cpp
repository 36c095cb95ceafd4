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
#include <variant>
#include <vector>

#include "testserver/early_alert.h"
#include "testserver/request_dispatcher.h"

namespace testserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Appends `body` to `bytes` in chunked encoding, cut and dressed as
// `chunks` says.
void appendInChunks(std::string& bytes, const std::string& body,
                    const HttpResponse::Chunks& chunks) {
  const auto chunkBytes = [&chunks](std::size_t chunkNumber) {
    return chunkNumber < chunks.firstSizes.size() ? chunks.firstSizes[chunkNumber] : chunks.bytes;
  };
  std::size_t chunkNumber = 0;
  for (std::size_t at = 0; at < body.size(); at += chunkBytes(chunkNumber++)) {
    const std::string chunk = body.substr(at, chunkBytes(chunkNumber));
    std::ostringstream size;
    size << std::hex << chunk.size();
    bytes += size.str() + chunks.extension + "\r\n" + chunk + "\r\n";
  }
  bytes += "0\r\n" + chunks.trailers + "\r\n";
}

// One client connection: the TLS handshake, then requests read and answered
// in turn until the client goes, the answer is to drop the connection, or
// to stay silent (the connection is parked: kept open and never read again),
// or the connection waits for its next request longer than the keep-alive
// time out (ServerState) allows. A client refused with an alert at once
// gets EarlyAlert's handshake, on the TLS context of such refusals, instead.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Park = std::function<void(std::shared_ptr<Connection>)>;

  Connection(tcp::socket socket, asio::ssl::context& tls, std::shared_ptr<SSL_CTX> refusingTls,
             int number, ServerState& state, Park park)
      : stream_(std::move(socket), tls),
        refusingTls_(std::move(refusingTls)),
        number_(number),
        state_(state),
        dispatcher_(state),
        park_(std::move(park)) {}

  void start(bool mute) {
    if (mute) {
      park_(shared_from_this());
      return;
    }
    if (const int alert = state_.alertAtOnce) {
      refuseAtOnce(static_cast<uint8_t>(alert));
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
  // Runs EarlyAlert with alert on the socket as the client's bytes arrive,
  // then closes the connection without reading more.
  void refuseAtOnce(uint8_t alert) {
    tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    beast::error_code error;
    socket.non_blocking(true, error);
    // The alert follows the flight at once, not once the flight is
    // acknowledged.
    socket.set_option(tcp::no_delay(true), error);
    if (error) {
      close();
      return;
    }
    refusal_ = std::make_unique<EarlyAlert>(refusingTls_, socket.native_handle(), alert);
    advanceRefusal();
  }

  void advanceRefusal() {
    if (refusal_->advance() != EarlyAlert::Progress::kWaiting) {
      close();
      return;
    }
    auto self = shared_from_this();
    beast::get_lowest_layer(stream_).socket().async_wait(tcp::socket::wait_read,
                                                         [self](beast::error_code error) {
                                                           if (error) {
                                                             self->close();
                                                           } else {
                                                             self->advanceRefusal();
                                                           }
                                                         });
  }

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

  // Answers a request as the dispatcher decides.
  void answer(http::request<http::string_body> request) {
    HttpAnswer answer = dispatcher_.dispatch(viewOf(request));
    if (std::holds_alternative<DropConnection>(answer)) {
      close();
    } else if (std::holds_alternative<StaySilent>(answer)) {
      park_(shared_from_this());
    } else if (auto* raw = std::get_if<RawBytes>(&answer)) {
      sendRaw(std::move(raw->bytes));
    } else if (auto* prepared = std::get_if<PreparedReply>(&answer)) {
      sendPrepared(std::move(prepared->body), request.version(), request.keep_alive());
    } else {
      respond(std::get<HttpResponse>(std::move(answer)), request.version(), request.keep_alive());
    }
  }

  // The request as the dispatcher reads it; its body is moved there.
  HttpRequest viewOf(http::request<http::string_body>& request) const {
    HttpRequest view;
    view.connection = number_;
    view.verb = std::string(request.method_string());
    view.target = std::string(request.target());
    view.host = std::string(request[http::field::host]);
    view.body = std::move(request.body());
    return view;
  }

  // The bytes go out, then the connection waits as if more were to come.
  void sendRaw(std::string bytes) {
    auto raw = std::make_shared<const std::string>(std::move(bytes));
    auto self = shared_from_this();
    asio::async_write(stream_, asio::buffer(*raw), [self, raw](beast::error_code error, size_t) {
      if (error) {
        self->close();
      } else {
        self->park_(self);
      }
    });
  }

  // Sends a response of the dispatcher's making, to a request in HTTP
  // `version` that asked to keep the connection or not.
  void respond(HttpResponse answer, unsigned version, bool requestKeepsAlive) {
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), answer.version != 0 ? answer.version : version);
    if (!answer.reason.empty()) {
      response->reason(answer.reason);
    }
    response->set(http::field::server, "VTRXtestServer");
    response->set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.extraFields) {
      response->insert(name, value);
    }
    response->keep_alive(requestKeepsAlive && answer.keepAlive);
    response->body() = std::move(answer.body);
    response->prepare_payload();

    if (answer.closeAfter) {
      holdBytesUntilClose();
    }
    const bool keepAlive = response->keep_alive();
    if (!answer.unasked.empty()) {
      sendWithUnasked(*response, answer.unasked, answer.closeAfter, keepAlive);
    } else if (!std::holds_alternative<HttpResponse::AtOnce>(answer.delivery) ||
               !answer.interim.empty()) {
      sendInSteps(*response, answer, answer.closeAfter, keepAlive);
    } else {
      auto self = shared_from_this();
      http::async_write(stream_, *response,
                        [self, response, closeAfter = answer.closeAfter, keepAlive](
                            beast::error_code error, size_t) {
                          self->afterAnswer(error, closeAfter, keepAlive);
                        });
    }
  }

  // The bytes written from now on wait for the end of the stream and go out
  // with it, so that a client sees the end as soon as it has the reply.
  void holdBytesUntilClose() {
    const int on = 1;
    setsockopt(beast::get_lowest_layer(stream_).socket().native_handle(), IPPROTO_TCP, TCP_CORK,
               &on, sizeof on);
  }

  // The bytes that no request asked for go out with the response, in one
  // write, so that a client has them as soon as the response.
  void sendWithUnasked(const http::response<http::string_body>& response,
                       const std::string& unasked, bool closeAfter, bool keepAlive) {
    std::ostringstream bytes;
    bytes << response << unasked;
    auto whole = std::make_shared<const std::string>(bytes.str());
    auto self = shared_from_this();
    asio::async_write(stream_, asio::buffer(*whole),
                      [self, whole, closeAfter, keepAlive](beast::error_code error, size_t) {
                        self->afterAnswer(error, closeAfter, keepAlive);
                      });
  }

  // Sends a kept reply as it is, without copying it: the headers that the
  // serializer would write, then the kept bytes in one write.
  void sendPrepared(std::shared_ptr<const std::string> body, unsigned version, bool keepAlive) {
    http::response<http::empty_body> response(http::status::ok, version);
    response.set(http::field::server, "VTRXtestServer");
    response.set(http::field::content_type, HttpResponse().contentType);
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
  // says: at once, trickling or chunked.
  void sendInSteps(http::response<http::string_body>& response, const HttpResponse& answer,
                   bool closeAfter, bool keepAlive) {
    const auto* chunks = std::get_if<HttpResponse::Chunks>(&answer.delivery);
    if (chunks) {
      response.chunked(true);
    }
    std::ostringstream headers;
    headers << answer.interim << response.base();
    auto bytes = std::make_shared<std::string>(headers.str());
    const std::size_t headerBytes = bytes->size();
    if (chunks) {
      appendInChunks(*bytes, response.body(), *chunks);
    } else {
      *bytes += response.body();
    }
    if (const auto* trickle = std::get_if<HttpResponse::Trickle>(&answer.delivery)) {
      writeStep(bytes, 0, trickle->headersAtOnce ? headerBytes : trickle->bytes, trickle->bytes,
                trickle->interval, closeAfter, keepAlive);
    } else {
      writeStep(bytes, 0, bytes->size(), bytes->size(), std::chrono::milliseconds(0), closeAfter,
                keepAlive);
    }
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
  std::shared_ptr<SSL_CTX> refusingTls_;
  std::unique_ptr<EarlyAlert> refusal_;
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
  std::shared_ptr<SSL_CTX> refusingTls;  // of EarlyAlert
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
          std::move(socket), tls, refusingTls, number, state,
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
  impl_->refusingTls = EarlyAlert::context(certificate);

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
