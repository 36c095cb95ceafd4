#include "common/tls/trusted_certificates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The fault of a file that cannot be read, for the system's reason.
TrustFileFault unreadable(std::string reason) {
  TrustFileFault fault;
  fault.reason = std::move(reason);
  return fault;
}

// A fault that is only its kind.
TrustFileFault faultOfKind(TrustFileFault::Kind kind) {
  TrustFileFault fault;
  fault.kind = kind;
  return fault;
}

// The fault of a file that holds more than bound bytes.
TrustFileFault tooLarge(int bound) {
  TrustFileFault fault = faultOfKind(TrustFileFault::Kind::kTooLarge);
  fault.bound = bound;
  return fault;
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
  // The first line in [from, to) that starts with prefix; to when none.
  size_t firstStartingWith(const char* prefix, size_t from, size_t to) const {
    for (size_t line = from; line < to;) {
      if (text_.compare(line, std::strlen(prefix), prefix) == 0) {
        return line;
      }
      const size_t newline = text_.find('\n', line);
      line = newline == std::string::npos ? to : newline + 1;
    }
    return to;
  }

 private:
  const std::string& text_;
};

// The first PEM block of text that OpenSSL cannot read, in OpenSSL's own
// reading: each block framed by PEM_read_bio, then read by the reader of
// the whole file alone; its place, and OpenSSL's first reason. A
// diagnosis, made once the whole file was refused.
TrustFileFault damagedBlock(const std::string& text) {
  TrustFileFault fault;
  fault.kind = TrustFileFault::Kind::kDamaged;
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  if (bio == nullptr) {
    fault = faultOfKind(TrustFileFault::Kind::kOutOfMemory);
    return fault;
  }
  const auto readSoFar = [&] { return text.size() - static_cast<size_t>(BIO_pending(bio.get())); };
  const TextLines lines(text);
  int certificates = 0;
  for (;;) {
    const size_t before = readSoFar();
    ERR_clear_error();
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    const bool framed = PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1;
    const size_t after = readSoFar();
    fault.label = framed ? name : "";
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    if (!framed && ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE) {
      break;
    }
    bool read = framed;
    if (framed) {
      const std::unique_ptr<BIO, decltype(&BIO_free)> block(
          BIO_new_mem_buf(text.data() + before, static_cast<int>(after - before)), BIO_free);
      STACK_OF(X509_INFO)* const infos =
          block == nullptr ? nullptr
                           : PEM_X509_INFO_read_bio(block.get(), nullptr, nullptr, nullptr);
      read = infos != nullptr;
      sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    const bool certificate = isCertificateLabel(fault.label);
    if (read) {
      certificates += certificate ? 1 : 0;
      continue;
    }
    fault.reason = openSslReason(ERR_peek_error());
    fault.contents = framed;
    const size_t begin = lines.firstStartingWith("-----BEGIN ", before, after);
    if (!framed) {
      // The label as the BEGIN line gives it: "-----BEGIN X-----".
      const size_t labelStart = begin + std::strlen("-----BEGIN ");
      const size_t lineEnd = std::min(text.find('\n', begin), after);
      const size_t tail = text.rfind("-----", lineEnd);
      fault.label = tail != std::string::npos && tail > labelStart
                        ? text.substr(labelStart, tail - labelStart)
                        : "";
    }
    fault.certificate = isCertificateLabel(fault.label) ? certificates + 1 : 0;
    fault.line = lines.lineOf(begin);
    // The last line read is where the frame failed: an END line that runs
    // on into the next BEGIN line is two files joined.
    const size_t last = lines.startOf(after == 0 ? 0 : after - 1);
    const size_t lastEnd = std::min(text.find('\n', last), after);
    const std::string lastLine = text.substr(last, lastEnd - last);
    if (!framed && lastLine.rfind("-----END ", 0) == 0 &&
        lastLine.find("-----BEGIN ") != std::string::npos) {
      fault.joinedAt = lines.lineOf(last);
    }
    ERR_clear_error();
    return fault;
  }
  // Not found block by block: the reason of the whole file, unplaced.
  fault.reason = openSslReason(ERR_PACK(ERR_LIB_X509, 0, ERR_R_PEM_LIB));
  ERR_clear_error();
  return fault;
}

// Whether text is a certificate in DER.
bool isDerCertificate(const std::string& text) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  X509* const certificate = d2i_X509(nullptr, &bytes, static_cast<long>(text.size()));
  X509_free(certificate);
  ERR_clear_error();
  return certificate != nullptr;
}

// Adds the certificates and CRLs of the PEM text to store, as OpenSSL's
// file lookup does, but in one batch; false, with why in fault, when it
// holds none or one cannot be read or added.
bool addCertificates(const std::string& text, X509_STORE* store, TrustFileFault& fault) {
  // The text is at most the bound, an int.
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  if (bio == nullptr) {
    fault = faultOfKind(TrustFileFault::Kind::kOutOfMemory);
    return false;
  }
  ERR_clear_error();
  STACK_OF(X509_INFO)* const read = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  if (read == nullptr) {
    ERR_clear_error();
    fault = damagedBlock(text);
    return false;
  }
  std::vector<TrustedObject> objects;
  objects.reserve(static_cast<size_t>(sk_X509_INFO_num(read)));
  for (int i = 0; i < sk_X509_INFO_num(read); ++i) {
    const X509_INFO* const info = sk_X509_INFO_value(read, i);
    if (info->x509 != nullptr) {
      objects.push_back({info->x509, nullptr, objects.size()});
    }
    if (info->crl != nullptr) {
      objects.push_back({nullptr, info->crl, objects.size()});
    }
  }
  const bool added = objects.empty() || addInOneBatch(objects, store);
  sk_X509_INFO_pop_free(read, X509_INFO_free);
  ERR_clear_error();
  if (!added) {
    fault = faultOfKind(TrustFileFault::Kind::kOutOfMemory);
    return false;
  }
  if (objects.empty()) {
    fault.kind = isDerCertificate(text) ? TrustFileFault::Kind::kDer : TrustFileFault::Kind::kNoPem;
    fault.reason = openSslReason(ERR_PACK(ERR_LIB_X509, 0, X509_R_NO_CERTIFICATE_OR_CRL_FOUND));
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
    fault = unreadable(std::strerror(errno));
  } else if (S_ISDIR(status.st_mode)) {
    // A directory keeps the system's words, as reading it would say them.
    fault = unreadable(std::strerror(EISDIR));
  } else if (!S_ISREG(status.st_mode)) {
    fault = faultOfKind(TrustFileFault::Kind::kNotARegularFile);
  } else if (status.st_size > bound) {
    fault = tooLarge(bound);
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
        fault = unreadable(std::strerror(errno));
        break;
      }
    }
    if (text.size() == wanted) {
      fault = tooLarge(bound);
    }
  }
  close(descriptor);
  return read;
}

// Adds the certificates of the PEM file at path to store: read whole, at
// most bound bytes (readRegularFile), then parsed from memory (OpenSSL
// would read a descriptor's PEM text a byte per system call). A file that
// does not exist adds none when missing is given, which is then set. False,
// with why in fault, when the file cannot serve.
bool addFileCertificates(const std::string& path, int bound, bool* missing, X509_STORE* store,
                         TrustFileFault& fault) {
  // Opened without waiting, so that a FIFO without a writer cannot hold the
  // program, and without taking a terminal; what was opened is judged, not
  // the name again.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT && missing != nullptr) {
      *missing = true;
      return true;
    }
    fault = unreadable(std::strerror(errno));
    return false;
  }
  std::string text;
  if (!readRegularFile(descriptor, bound, text, fault)) {
    return false;
  }
  return addCertificates(text, store, fault);
}

// An empty store of trusted certificates; null, with why in fault, when it
// cannot be made.
std::shared_ptr<X509_STORE> newStore(TrustFileFault& fault) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (store == nullptr) {
    fault = faultOfKind(TrustFileFault::Kind::kOutOfMemory);
  }
  return store;
}

}  // namespace

std::shared_ptr<X509_STORE> loadTrustedCertificates(const std::string& caFile,
                                                    TrustFileFault& fault, int bound) {
  std::shared_ptr<X509_STORE> store = newStore(fault);
  if (store == nullptr || !addFileCertificates(caFile, bound, nullptr, store.get(), fault)) {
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
      !addFileCertificates(file, kTrustedCertificatesBound, &missing, store.get(), fault)) {
    return nullptr;
  }
  // What X509_STORE_set_default_paths adds besides its file: the hashed
  // directory and the store URIs, each the library's default. As there,
  // a default that is missing is not a failure.
  X509_LOOKUP* const directory = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
  X509_LOOKUP* const uris =
      directory == nullptr ? nullptr : X509_STORE_add_lookup(store.get(), X509_LOOKUP_store());
  if (uris == nullptr) {
    fault = unreadable(queuedOpenSslReason());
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
