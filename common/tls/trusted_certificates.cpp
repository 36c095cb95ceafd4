#include "common/tls/trusted_certificates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <openssl/pkcs7.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

// OpenSSL's words for error, a packed error code.
std::string openSslReason(unsigned long error) {
  const char* const words = ERR_reason_error_string(error);
  if (words != nullptr) {
    return words;
  }
  char code[256];
  ERR_error_string_n(error, code, sizeof code);
  return code;
}

// OpenSSL's words for the last error it queued, which are then cleared.
std::string queuedOpenSslReason() {
  const std::string reason = openSslReason(ERR_peek_last_error());
  ERR_clear_error();
  return reason;
}

// A certificate or a CRL of a file, and its place among them.
struct TrustedObject {
  X509* certificate = nullptr;
  X509_CRL* crl = nullptr;
  size_t order = 0;
};

// The order of the store's objects: certificates before CRLs, then by
// subject (a CRL by issuer), as OpenSSL sorts them.
int compareByName(const TrustedObject& a, const TrustedObject& b) {
  if ((a.certificate != nullptr) != (b.certificate != nullptr)) {
    return a.certificate != nullptr ? -1 : 1;
  }
  return a.certificate != nullptr ? X509_subject_name_cmp(a.certificate, b.certificate)
                                  : X509_CRL_cmp(a.crl, b.crl);
}

// Whether a and b, of the same name, are the same certificate or CRL as
// OpenSSL tells them: by digest, then by encoding.
int compareIdentity(const TrustedObject& a, const TrustedObject& b) {
  return a.certificate != nullptr ? X509_cmp(a.certificate, b.certificate)
                                  : X509_CRL_match(a.crl, b.crl);
}

// objects without the repeats of an earlier one, in the order OpenSSL's
// store keeps them: by name, and of one name in the order read. One sort
// by name, and one by identity within a name that several share, rather
// than a search of the store for each one added (X509_STORE_add_cert
// sorts the store again each time, which costs the square of their
// number).
std::vector<TrustedObject> withoutRepeats(std::vector<TrustedObject> objects) {
  std::sort(objects.begin(), objects.end(), [](const TrustedObject& a, const TrustedObject& b) {
    const int byName = compareByName(a, b);
    return byName != 0 ? byName < 0 : a.order < b.order;
  });
  std::vector<TrustedObject> kept;
  kept.reserve(objects.size());
  std::vector<TrustedObject> sameName;
  for (size_t first = 0; first < objects.size();) {
    size_t end = first + 1;
    while (end < objects.size() && compareByName(objects[first], objects[end]) == 0) {
      ++end;
    }
    if (end - first == 1) {
      kept.push_back(objects[first]);
      first = end;
      continue;
    }
    // Repeats are neighbours once sorted by identity, the one read first
    // ahead; what is kept then goes back into the order read.
    sameName.assign(objects.begin() + static_cast<std::ptrdiff_t>(first),
                    objects.begin() + static_cast<std::ptrdiff_t>(end));
    std::sort(sameName.begin(), sameName.end(), [](const TrustedObject& a, const TrustedObject& b) {
      const int identity = compareIdentity(a, b);
      return identity != 0 ? identity < 0 : a.order < b.order;
    });
    const size_t runStart = kept.size();
    for (size_t i = 0; i < sameName.size(); ++i) {
      if (i == 0 || compareIdentity(sameName[i - 1], sameName[i]) != 0) {
        kept.push_back(sameName[i]);
      }
    }
    std::sort(kept.begin() + static_cast<std::ptrdiff_t>(runStart), kept.end(),
              [](const TrustedObject& a, const TrustedObject& b) { return a.order < b.order; });
    first = end;
  }
  return kept;
}

// Adds objects to the store's own objects in one batch, each once, in the
// order and with the references that X509_STORE_add_cert and
// X509_STORE_add_crl would leave; false when memory runs out.
bool addInOneBatch(const std::vector<TrustedObject>& objects, X509_STORE* store) {
  STACK_OF(X509_OBJECT)* const stored = X509_STORE_get0_objects(store);
  for (const TrustedObject& object : withoutRepeats(objects)) {
    X509_OBJECT* const added = X509_OBJECT_new();
    const bool set = added != nullptr && (object.certificate != nullptr
                                              ? X509_OBJECT_set1_X509(added, object.certificate)
                                              : X509_OBJECT_set1_X509_CRL(added, object.crl)) == 1;
    if (!set || sk_X509_OBJECT_push(stored, added) == 0) {
      X509_OBJECT_free(added);
      return false;
    }
  }
  // Sorted once, as the store's first search would sort it.
  sk_X509_OBJECT_sort(stored);
  return true;
}

// Whether label, of a PEM BEGIN line, is that of a certificate.
bool isCertificateLabel(const std::string& label) {
  return label == PEM_STRING_X509 || label == PEM_STRING_X509_OLD ||
         label == PEM_STRING_X509_TRUSTED;
}

// Where a text's lines start, to name a place in it by its line.
class TextLines {
 public:
  explicit TextLines(const std::string& text) : text_(text) {}

  // The line of offset, 1 the first.
  int lineOf(size_t offset) const {
    return 1 + static_cast<int>(std::count(
                   text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  }
  // The start of the line that holds offset.
  size_t startOf(size_t offset) const {
    const size_t newline = offset == 0 ? std::string::npos : text_.rfind('\n', offset - 1);
    return newline == std::string::npos ? 0 : newline + 1;
  }
  // Where prefix is in the first line in [from, to) that starts with it;
  // to when none. The first line may start with a UTF-8 byte order mark
  // before it, which OpenSSL's reading skips.
  size_t firstStartingWith(const char* prefix, size_t from, size_t to) const {
    static const char kByteOrderMark[] = "\xef\xbb\xbf";
    for (size_t line = from; line < to;) {
      const size_t start =
          line == 0 && text_.compare(0, std::strlen(kByteOrderMark), kByteOrderMark) == 0
              ? std::strlen(kByteOrderMark)
              : line;
      if (text_.compare(start, std::strlen(prefix), prefix) == 0) {
        return start;
      }
      const size_t newline = text_.find('\n', line);
      line = newline == std::string::npos ? to : newline + 1;
    }
    return to;
  }

 private:
  const std::string& text_;
};

// What a PEM block holds, by the label of its BEGIN line, as OpenSSL's
// loading of a file tells it.
enum class BlockKind { kCertificate, kTrustedCertificate, kCrl, kPrivateKey, kPkcs7, kOther };

BlockKind blockKindOf(const char* label) {
  if (std::strcmp(label, PEM_STRING_X509) == 0 || std::strcmp(label, PEM_STRING_X509_OLD) == 0) {
    return BlockKind::kCertificate;
  }
  if (std::strcmp(label, PEM_STRING_X509_TRUSTED) == 0) {
    return BlockKind::kTrustedCertificate;
  }
  if (std::strcmp(label, PEM_STRING_X509_CRL) == 0) {
    return BlockKind::kCrl;
  }
  if (std::strstr(label, PEM_STRING_PKCS8INF) != nullptr) {
    return BlockKind::kPrivateKey;
  }
  if (std::strcmp(label, PEM_STRING_PKCS7) == 0) {
    return BlockKind::kPkcs7;
  }
  return BlockKind::kOther;
}

// A PEM block as PEM_read_bio read it; the library's memory, freed with it.
struct PemBlock {
  PemBlock() = default;
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
  ~PemBlock() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
};

// The label as the BEGIN line at begin gives it ("-----BEGIN X-----"),
// within the bytes before end; "" when the line holds none.
std::string beginLineLabel(const std::string& text, size_t begin, size_t end) {
  const size_t labelStart = begin + std::strlen("-----BEGIN ");
  const size_t lineEnd = std::min(text.find('\n', begin), end);
  const size_t tail = text.rfind("-----", lineEnd);
  return tail != std::string::npos && tail > labelStart ? text.substr(labelStart, tail - labelStart)
                                                        : "";
}

// The line that holds an END line and then a BEGIN line, as two files
// joined by cat when the first lacks its last line break, if the last line
// of a frame that failed before end is one; else 0.
int joinedLine(const std::string& text, const TextLines& lines, size_t end) {
  const size_t last = lines.startOf(end == 0 ? 0 : end - 1);
  const size_t lastEnd = std::min(text.find('\n', last), end);
  const std::string lastLine = text.substr(last, lastEnd - last);
  return lastLine.rfind("-----END ", 0) == 0 && lastLine.find("-----BEGIN ") != std::string::npos
             ? lines.lineOf(last)
             : 0;
}

// The CPU time this thread has used.
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The blocks of a PEM text read one by one, as OpenSSL's loading of a file
// reads them (X509_load_cert_crl_file: PEM_X509_INFO_read_bio on a file
// BIO), with the certificates and CRLs decoded, and for the first block it
// refuses, where it is and why. The text is read through a file BIO over
// it (fmemopen), so that its lines are those OpenSSL's file reading sees:
// fgets, each line cut at its first NUL byte, and a line that begins with
// one ending the file. A block of another kind (a private key, a PKCS #7
// bundle) is framed as OpenSSL frames it, but not decoded.
class TrustFileReader {
 public:
  TrustFileReader(const std::string& text, std::chrono::nanoseconds cpuBudget)
      : text_(text), cpuBudget_(cpuBudget), started_(threadCpuTime()) {}

  // Reads the whole text into objects; why not, when it cannot serve.
  std::optional<TrustFileFault> read(std::vector<TrustedObject>& objects) {
    if (text_.empty()) {
      return std::nullopt;
    }
    // fmemopen reads the bytes and writes none.
    std::FILE* const stream = fmemopen(const_cast<char*>(text_.data()), text_.size(), "r");
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        stream == nullptr ? nullptr : BIO_new_fp(stream, BIO_CLOSE), BIO_free);
    if (bio == nullptr) {
      if (stream != nullptr) {
        std::fclose(stream);
      }
      return trust_file_fault::OutOfMemory{};
    }
    for (;;) {
      const size_t begin = static_cast<size_t>(BIO_tell(bio.get()));
      ERR_clear_error();
      PemBlock block;
      if (PEM_read_bio(bio.get(), &block.name, &block.header, &block.data, &block.length) != 1) {
        if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE) {
          ERR_clear_error();
          return std::nullopt;
        }
        return badFrame(begin, static_cast<size_t>(BIO_tell(bio.get())));
      }
      if (std::optional<TrustFileFault> fault = take(block, begin, objects)) {
        return fault;
      }
    }
  }

  int certificates() const { return certificates_; }
  int crls() const { return crls_; }
  bool heldPkcs7() const { return heldPkcs7_; }

 private:
  // Takes a block that begins at begin: its certificate or CRL into
  // objects; why OpenSSL's loading refuses it.
  std::optional<TrustFileFault> take(PemBlock& block, size_t begin,
                                     std::vector<TrustedObject>& objects) {
    const BlockKind kind = blockKindOf(block.name);
    heldPkcs7_ = heldPkcs7_ || kind == BlockKind::kPkcs7;
    if (kind == BlockKind::kOther || kind == BlockKind::kPkcs7) {
      return std::nullopt;
    }
    EVP_CIPHER_INFO cipher;
    if (PEM_get_EVP_CIPHER_INFO(block.header, &cipher) != 1) {
      return undecodable(block, begin);
    }
    if (kind == BlockKind::kPrivateKey) {
      return std::nullopt;
    }
    // An empty pass phrase, as OpenSSL's loading of a file gives: never a
    // prompt, nor standard input.
    if (cipher.cipher != nullptr &&
        PEM_do_header(&cipher, block.data, &block.length, nullptr, const_cast<char*>("")) != 1) {
      return trust_file_fault::Encrypted{placeOf(block.name, begin)};
    }
    if (block.length == 0) {
      return trust_file_fault::EmptyBlock{placeOf(block.name, begin)};
    }
    if (std::optional<TrustFileFault> fault = overBudget(objects.size(), block.name, begin)) {
      return fault;
    }
    const unsigned char* bytes = block.data;
    TrustedObject object;
    object.order = objects.size();
    if (kind == BlockKind::kCrl) {
      object.crl = d2i_X509_CRL(nullptr, &bytes, block.length);
    } else {
      object.certificate = kind == BlockKind::kTrustedCertificate
                               ? d2i_X509_AUX(nullptr, &bytes, block.length)
                               : d2i_X509(nullptr, &bytes, block.length);
    }
    if (object.certificate == nullptr && object.crl == nullptr) {
      return undecodable(block, begin);
    }
    objects.push_back(object);
    (object.crl != nullptr ? crls_ : certificates_) += 1;
    return std::nullopt;
  }

  // The fault of the block at begin, after decoded others, when the CPU
  // time of the load has passed its budget, looked at every few blocks.
  std::optional<TrustFileFault> overBudget(size_t decoded, const char* label, size_t begin) {
    constexpr size_t kBlocksBetweenLooks = 16;
    if (decoded == 0 || decoded % kBlocksBetweenLooks != 0 ||
        threadCpuTime() - started_ <= cpuBudget_) {
      return std::nullopt;
    }
    return trust_file_fault::TooCostly{
        std::chrono::duration_cast<std::chrono::milliseconds>(cpuBudget_), placeOf(label, begin)};
  }

  // The fault of a framed block whose contents do not decode: OpenSSL's
  // first reason.
  TrustFileFault undecodable(const PemBlock& block, size_t begin) {
    const std::string reason = openSslReason(ERR_peek_error());
    ERR_clear_error();
    return trust_file_fault::Undecodable{placeOf(block.name, begin), reason};
  }

  // The fault of a block that PEM_read_bio could not frame between begin
  // and end: OpenSSL's first reason, and the line that joins two files; a
  // block refused without a reason holds no base64 text (its BEGIN line
  // followed by an END line, or by another BEGIN line).
  TrustFileFault badFrame(size_t begin, size_t end) {
    const unsigned long error = ERR_peek_error();
    ERR_clear_error();
    const size_t beginLine = lines_.firstStartingWith("-----BEGIN ", begin, end);
    const trust_file_fault::BlockPlace place =
        placeAt(beginLineLabel(text_, beginLine, end), beginLine);
    if (error == 0) {
      return trust_file_fault::EmptyBlock{place};
    }
    return trust_file_fault::BadFrame{place, openSslReason(error), joinedLine(text_, lines_, end)};
  }

  // Where the block of label is that begins at the first BEGIN line from
  // offset on.
  trust_file_fault::BlockPlace placeOf(const std::string& label, size_t offset) const {
    return placeAt(label, lines_.firstStartingWith("-----BEGIN ", offset, text_.size()));
  }
  trust_file_fault::BlockPlace placeAt(const std::string& label, size_t beginLine) const {
    return {label, isCertificateLabel(label) ? certificates_ + 1 : 0, lines_.lineOf(beginLine)};
  }

  const std::string& text_;
  const TextLines lines_{text_};
  const std::chrono::nanoseconds cpuBudget_;
  const std::chrono::nanoseconds started_;
  int certificates_ = 0;
  int crls_ = 0;
  bool heldPkcs7_ = false;
};

// Whether the whole text decodes as DER by decode (d2i_X509, d2i_PKCS7).
template <typename Object>
bool isDer(const std::string& text, Object* (*decode)(Object**, const unsigned char**, long),
           void (*release)(Object*)) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  Object* const object = decode(nullptr, &bytes, static_cast<long>(text.size()));
  release(object);
  ERR_clear_error();
  return object != nullptr;
}

// Why a text that OpenSSL reads whole gives no certificate: what it holds
// instead.
TrustFileFault withoutCertificates(const std::string& text, const TrustFileReader& reader) {
  if (reader.heldPkcs7() || isDer(text, d2i_PKCS7, PKCS7_free)) {
    return trust_file_fault::Pkcs7{!reader.heldPkcs7()};
  }
  if (reader.crls() > 0) {
    return trust_file_fault::OnlyCrls{};
  }
  if (isDer(text, d2i_X509, X509_free)) {
    return trust_file_fault::Der{};
  }
  return trust_file_fault::NoPem{};
}

// Adds the certificates and CRLs of the PEM text to store, as OpenSSL's
// file lookup does, but in one batch; false, with why in fault, when it
// holds no certificate, one cannot be read or added, or the load takes
// more than cpuBudget of CPU time.
bool addCertificates(const std::string& text, std::chrono::nanoseconds cpuBudget, X509_STORE* store,
                     TrustFileFault& fault) {
  std::vector<TrustedObject> objects;
  TrustFileReader reader(text, cpuBudget);
  std::optional<TrustFileFault> refused = reader.read(objects);
  if (!refused && reader.certificates() == 0) {
    refused = withoutCertificates(text, reader);
  }
  if (!refused && !addInOneBatch(objects, store)) {
    refused = trust_file_fault::OutOfMemory{};
  }
  for (const TrustedObject& object : objects) {
    X509_free(object.certificate);
    X509_CRL_free(object.crl);
  }
  ERR_clear_error();
  if (refused) {
    fault = std::move(*refused);
    return false;
  }
  return true;
}

// The whole text of the file open on descriptor, at most bound bytes, which
// is then closed; false, with why in fault, when it is not a regular file,
// is larger than bound (by its size, or by what it gives when read, as a
// file that grows does), or cannot be read.
bool readRegularFile(int descriptor, int bound, std::string& text, TrustFileFault& fault) {
  bool read = false;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    fault = trust_file_fault::Unreadable{std::strerror(errno)};
  } else if (S_ISDIR(status.st_mode)) {
    // A directory keeps the system's words, as reading it would say them.
    fault = trust_file_fault::Unreadable{std::strerror(EISDIR)};
  } else if (!S_ISREG(status.st_mode)) {
    fault = trust_file_fault::NotARegularFile{};
  } else if (status.st_size > bound) {
    fault = trust_file_fault::TooLarge{bound};
  } else {
    // One byte past the bound is asked for, so that a file that grew past
    // it is told from one that holds it exactly.
    const size_t wanted = static_cast<size_t>(bound) + 1;
    text.reserve(static_cast<size_t>(status.st_size));
    char chunk[16384];
    while (text.size() < wanted) {
      const ssize_t got = ::read(descriptor, chunk, std::min(sizeof chunk, wanted - text.size()));
      if (got > 0) {
        text.append(chunk, static_cast<size_t>(got));
      } else if (got == 0) {
        read = true;
        break;
      } else if (errno != EINTR) {
        fault = trust_file_fault::Unreadable{std::strerror(errno)};
        break;
      }
    }
    if (text.size() == wanted) {
      fault = trust_file_fault::TooLarge{bound};
    }
  }
  close(descriptor);
  return read;
}

// Adds the certificates of the PEM file at path to store: read whole, at
// most the bytes of limits (readRegularFile), then parsed from memory
// (OpenSSL would read a descriptor's PEM text a byte per system call)
// within the CPU time of limits. A file that
// does not exist adds none when missing is given, which is then set. False,
// with why in fault, when the file cannot serve.
bool addFileCertificates(const std::string& path, const TrustFileLimits& limits, bool* missing,
                         X509_STORE* store, TrustFileFault& fault) {
  // Opened without waiting, so that a FIFO without a writer cannot hold the
  // program, and without taking a terminal; what was opened is judged, not
  // the name again.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT && missing != nullptr) {
      *missing = true;
      return true;
    }
    fault = trust_file_fault::Unreadable{std::strerror(errno)};
    return false;
  }
  std::string text;
  if (!readRegularFile(descriptor, limits.bytes, text, fault)) {
    return false;
  }
  return addCertificates(text, limits.cpu, store, fault);
}

// An empty store of trusted certificates; null, with why in fault, when it
// cannot be made.
std::shared_ptr<X509_STORE> newStore(TrustFileFault& fault) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (store == nullptr) {
    fault = trust_file_fault::OutOfMemory{};
  }
  return store;
}

}  // namespace

std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile,
                                                    TrustFileFault& fault,
                                                    const TrustFileLimits& limits) {
  std::shared_ptr<X509_STORE> store = newStore(fault);
  if (store == nullptr || !addFileCertificates(caFile, limits, nullptr, store.get(), fault)) {
    return nullptr;
  }
  return store;
}

SystemCaFile systemCaFile() {
  // Read as OpenSSL reads it: not in a program that runs with privileges
  // it was given.
  const char* const variable = secure_getenv(X509_get_default_cert_file_env());
  if (variable != nullptr && *variable != '\0') {
    return {variable, true};
  }
  return {X509_get_default_cert_file(), false};
}

std::shared_ptr<X509_STORE> loadSystemTrustStore(const std::string& file, TrustFileFault& fault,
                                                 bool* fileMissing) {
  bool missing = false;
  std::shared_ptr<X509_STORE> store = newStore(fault);
  if (store == nullptr ||
      !addFileCertificates(file, TrustFileLimits(), &missing, store.get(), fault)) {
    return nullptr;
  }
  // What X509_STORE_set_default_paths adds besides its file: the hashed
  // directory and the store URIs, each the library's default. As there,
  // a default that is missing is not a failure.
  X509_LOOKUP* const directory = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
  X509_LOOKUP* const uris =
      directory == nullptr ? nullptr : X509_STORE_add_lookup(store.get(), X509_LOOKUP_store());
  if (uris == nullptr) {
    fault = trust_file_fault::Unreadable{queuedOpenSslReason()};
    return nullptr;
  }
  X509_LOOKUP_add_dir(directory, nullptr, X509_FILETYPE_DEFAULT);
  X509_LOOKUP_add_store(uris, nullptr);
  ERR_clear_error();
  if (fileMissing != nullptr) {
    *fileMissing = missing;
  }
  return store;
}
