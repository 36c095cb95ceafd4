#include "testserver/early_alert.h"

#include <linux/sockios.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/text/hex.h"

namespace testserver {

namespace {

// The one cipher suite of the refusals, and the sizes it takes.
const char* const kCipherSuite = "TLS_AES_128_GCM_SHA256";
constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kIvBytes = 12;
constexpr std::size_t kTagBytes = 16;

// The key log line that names the server's application traffic secret.
const char* const kSecretLabel = "SERVER_TRAFFIC_SECRET_0 ";

// How long the refusal waits for the client to acknowledge its alert.
constexpr auto kAcknowledgementLimit = std::chrono::milliseconds(200);

// Where an SSL object of a refusal keeps the refusal.
int refusalIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// TLS 1.3's HKDF-Expand-Label (RFC 8446, 7.1) of secret with SHA-256 and an
// empty context; "" when OpenSSL refuses.
std::string expandLabel(const std::string& secret, const std::string& label, std::size_t length) {
  const std::string fullLabel = "tls13 " + label;
  std::string info{static_cast<char>(length >> 8), static_cast<char>(length),
                   static_cast<char>(fullLabel.size())};
  info += fullLabel;
  info += '\0';  // the empty context
  std::string out(length, '\0');
  std::size_t outLength = length;
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kdf(
      EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
  const auto* const key = reinterpret_cast<const unsigned char*>(secret.data());
  const auto* const infoBytes = reinterpret_cast<const unsigned char*>(info.data());
  if (!kdf || EVP_PKEY_derive_init(kdf.get()) <= 0 ||
      EVP_PKEY_CTX_set_hkdf_mode(kdf.get(), EVP_PKEY_HKDEF_MODE_EXPAND_ONLY) <= 0 ||
      EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), key, static_cast<int>(secret.size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), infoBytes, static_cast<int>(info.size())) <= 0 ||
      EVP_PKEY_derive(kdf.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength) <= 0) {
    return "";
  }
  return out;
}

// The server's first record under secret, a fatal alert of description,
// as TLS 1.3 protects it (RFC 8446, 5.2): the header of an application data
// record, then the alert and its content type sealed with AES-128-GCM under
// the nonce of sequence number 0 (the iv itself), with the header as the
// additional data. "" when OpenSSL refuses.
std::string alertRecord(const std::string& secret, uint8_t description) {
  const std::string key = expandLabel(secret, "key", kKeyBytes);
  const std::string iv = expandLabel(secret, "iv", kIvBytes);
  const unsigned char inner[] = {SSL3_AL_FATAL, description, SSL3_RT_ALERT};
  const unsigned char header[] = {SSL3_RT_APPLICATION_DATA, 3, 3, 0, sizeof inner + kTagBytes};
  unsigned char sealed[sizeof inner + kTagBytes];
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(
      EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0;
  int last = 0;
  if (key.empty() || iv.empty() || !cipher ||
      EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_EncryptUpdate(cipher.get(), nullptr, &length, header, sizeof header) != 1 ||
      EVP_EncryptUpdate(cipher.get(), sealed, &length, inner, sizeof inner) != 1 ||
      EVP_EncryptFinal_ex(cipher.get(), sealed + length, &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, sealed + sizeof inner) !=
          1) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(header), sizeof header) +
         std::string(reinterpret_cast<const char*>(sealed), sizeof sealed);
}

}  // namespace

std::shared_ptr<SSL_CTX> EarlyAlert::context(const CertificateFiles& certificate) {
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(context.get(), kCipherSuite) != 1 ||
      SSL_CTX_use_certificate_chain_file(context.get(), certificate.chainFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), certificate.keyFile.c_str(), SSL_FILETYPE_PEM) !=
          1) {
    throw std::runtime_error("cannot set up the TLS context of early alerts");
  }
  SSL_CTX_set_keylog_callback(context.get(), &EarlyAlert::noteKeyLogLine);
  // No session ticket: it would be the server's first record after the
  // handshake, should the client's Finished be read.
  SSL_CTX_set_num_tickets(context.get(), 0);
  return context;
}

EarlyAlert::EarlyAlert(const std::shared_ptr<SSL_CTX>& context, int socket, uint8_t description)
    : context_(context), ssl_(SSL_new(context.get())), socket_(socket), description_(description) {
  if (ssl_ == nullptr || SSL_set_fd(ssl_, socket) != 1) {
    SSL_free(ssl_);
    throw std::runtime_error("cannot start an early alert");
  }
  SSL_set_accept_state(ssl_);
  if (description == TLS13_AD_CERTIFICATE_REQUIRED) {
    SSL_set_verify(ssl_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  SSL_set_ex_data(ssl_, refusalIndex(), this);
}

EarlyAlert::~EarlyAlert() {
  SSL_free(ssl_);
}

void EarlyAlert::noteKeyLogLine(const SSL* ssl, const char* line) {
  auto* const refusal = static_cast<EarlyAlert*>(SSL_get_ex_data(ssl, refusalIndex()));
  if (refusal == nullptr || std::strncmp(line, kSecretLabel, std::strlen(kSecretLabel)) != 0) {
    return;
  }
  // The line goes on with the client's random and the secret, in hex. The
  // record is made here, before the server's flight goes out, so that the
  // alert can follow the flight at once.
  const char* const secret = std::strrchr(line, ' ');
  refusal->alert_ = alertRecord(hexToBytes(secret + 1), refusal->description_);
  refusal->secretLogged_ = true;
}

EarlyAlert::Progress EarlyAlert::advance() {
  const int done = SSL_do_handshake(ssl_);
  const int error = done == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, done);
  if (!secretLogged_) {
    // Waiting for the rest of the client's hello, or no TLS client.
    return error == SSL_ERROR_WANT_READ ? Progress::kWaiting : Progress::kFailed;
  }
  if (error == SSL_ERROR_SSL) {
    // The client's flight came within this step (the server was slow) and
    // OpenSSL refused it with its own alert: certificate_required for the
    // certificate it lacks.
    return Progress::kAlertSent;
  }
  // The flight up to the server's Finished is out, and no record after it
  // (no session ticket): the alert is the server's first. The client's
  // flight is not read, or was read within this step.
  if (alert_.empty() || ::send(socket_, alert_.data(), alert_.size(), MSG_NOSIGNAL) !=
                            static_cast<ssize_t>(alert_.size())) {
    return Progress::kFailed;
  }
  // The client's kernel must hold the alert before the connection closes:
  // else the reset that the client's Finished draws could overtake it (on
  // loopback, through another processor's queue) and the alert be dropped.
  const auto deadline = std::chrono::steady_clock::now() + kAcknowledgementLimit;
  int unacknowledged = 0;
  while (ioctl(socket_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  return Progress::kAlertSent;
}

}  // namespace testserver
