/*
 * Builds a small certificate hierarchy with OpenSSL and writes it as PEM files: a CA, an
 * intermediate CA for two of the flaws, and a server certificate whose issuer, extensions and
 * validity follow the chosen CertificateFlaw. writeTestCertificate runs the steps in order: check
 * the folder, make the CA, maybe make the intermediate, pick the issuer, make and sign the server
 * certificate, then write the CA, the intermediate, the chain and the key. OpenSSL objects are
 * held in unique_ptrs with their free functions, and every failure throws std::runtime_error
 * through fail.
 */
#include "testserver/test_certificate.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace testserver {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

[[noreturn]] void fail(const std::string& what) {
  char reason[256] = "";
  // Takes the oldest error that OpenSSL queued on this thread, cut to fit the 256-byte buffer.
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw std::runtime_error("test certificate: " + what + " failed: " + reason);
}

// The OpenSSL calls checked here return a positive value on success and 0 or less on failure;
// X509_sign, for example, returns the signature's length.
void check(int result, const std::string& what) {
  if (result <= 0)
    fail(what);
}

KeyPtr newKey() {
  // Every certificate here, whether CA, intermediate or server, gets its own fresh P-256 key.
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key)
    fail("key generation");
  return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // There is no configuration database, so values must be literal; giving the issuer and the
  // subject lets "hash" and "keyid:always" be computed from their keys.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension)
    fail("extension " + value);
  int added = X509_add_ext(certificate, extension, -1);
  // X509_add_ext keeps its own copy, so the local extension is freed whether or not adding worked,
  // and the check comes only after the free.
  X509_EXTENSION_free(extension);
  check(added, "adding extension " + value);
}

// Sets the validity of certificate to the UTC times from and until
// ("YYYYMMDDHHMMSSZ").
void setValidity(X509* certificate, const char* from, const char* until) {
  using TimePtr = std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)>;
  TimePtr start(ASN1_TIME_new(), ASN1_TIME_free);
  TimePtr end(ASN1_TIME_new(), ASN1_TIME_free);
  // The chain stops at the first failure; the set1 calls copy the times, so both temporaries are
  // freed on return.
  if (!start || !end || ASN1_TIME_set_string_X509(start.get(), from) != 1 ||
      ASN1_TIME_set_string_X509(end.get(), until) != 1 ||
      X509_set1_notBefore(certificate, start.get()) != 1 ||
      X509_set1_notAfter(certificate, end.get()) != 1)
    fail("validity");
}

// An unsigned certificate for `commonName` with `key`, issued under the name
// of `issuer` (by itself when issuer is null), valid from an hour ago for
// 30 days.
CertificatePtr newCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                              long serial) {
  CertificatePtr certificate(X509_new(), X509_free);
  if (!certificate)
    fail("X509_new");
  X509* cert = certificate.get();
  // Version numbers count from zero, so 2 means X.509 v3, which extensions require.
  check(X509_set_version(cert, 2), "version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert), serial), "serial");
  // Starting an hour back keeps the certificate valid for a clock that runs slightly behind; the
  // end is 30 days of 86400 seconds, that is 2592000 seconds ahead.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert), -3600))
    fail("validity");
  if (!X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600))
    fail("validity");
  check(X509_set_pubkey(cert, key), "public key");
  X509_NAME* name = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0),
        "subject");
  // Without an issuer the certificate names itself; this step must follow the CN entry so that the
  // copied name is complete.
  check(X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name), "issuer");
  X509* signer = issuer ? issuer : cert;
  // The subject key identifier must come first, because "keyid:always" copies the signer's
  // identifier, which for a self-issued certificate is the one just added, and it fails if that
  // identifier is absent.
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  return certificate;
}

void sign(X509* certificate, EVP_PKEY* key) {
  // The signature covers every field, so signing must follow all extension and validity changes;
  // each maker calls it last.
  check(X509_sign(certificate, key, EVP_sha256()), "signing");
}

BioPtr openForWriting(const std::string& path) {
  BioPtr file(BIO_new_file(path.c_str(), "w"), BIO_free);
  if (!file)
    fail("opening " + path);
  return file;
}

// The private key's file: created here, 0600 from the start, and never
// through a symbolic link that someone placed under its name.
BioPtr openPrivateForWriting(const std::string& path) {
  // An existing key file is removed so that O_EXCL can create a fresh one; ENOENT means there was
  // nothing to remove.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("test certificate: removing " + path +
                             " failed: " + std::strerror(errno));
  }
  // O_EXCL refuses any name that exists again, including a link placed after the unlink, and
  // O_NOFOLLOW refuses a link. The mode 0600 is applied at creation, and the umask can only narrow
  // it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("test certificate: creating " + path +
                             " failed: " + std::strerror(errno));
  }
  // BIO_CLOSE hands the descriptor to the BIO, so only the failure path closes it by hand.
  BioPtr file(BIO_new_fd(fd, BIO_CLOSE), BIO_free);
  if (!file) {
    close(fd);
    fail("opening " + path);
  }
  return file;
}

// A certificate and its key.
struct KeyedCertificate {
  KeyPtr key;
  CertificatePtr certificate;
};

// Throws unless `directory` is a folder that can be looked at.
void checkFolder(const std::string& directory) {
  struct stat folder {};
  // A stat failure reports its errno and a non-folder reports ENOTDIR; write permission is not
  // checked here and only shows up when a file cannot be opened.
  const int reason = stat(directory.c_str(), &folder) != 0 ? errno
                     : !S_ISDIR(folder.st_mode)            ? ENOTDIR
                                                           : 0;
  if (reason != 0) {
    throw std::runtime_error("test certificate: cannot use the folder '" + directory +
                             "': " + std::strerror(reason));
  }
}

// The CA that issues the server's chain.
KeyedCertificate makeCa(CertificateFlaw flaw) {
  KeyPtr key = newKey();
  CertificatePtr ca = newCertificate("VTRX test server CA", key.get(), nullptr, 1);
  // A critical CA:TRUE together with keyCertSign lets verifiers accept this certificate as an
  // issuer.
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Replaces the 30-day window with one that has already ended; this still happens before signing.
  if (flaw == CertificateFlaw::kCaExpired)
    setValidity(ca.get(), "20200101000000Z", "20220708091011Z");
  sign(ca.get(), key.get());
  return {std::move(key), std::move(ca)};
}

// An intermediate CA under `ca`.
KeyedCertificate makeIntermediate(const KeyedCertificate& ca) {
  KeyPtr key = newKey();
  CertificatePtr intermediate =
      newCertificate("VTRX test intermediate CA", key.get(), ca.certificate.get(), 3);
  addExtension(intermediate.get(), ca.certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(intermediate.get(), ca.certificate.get(), NID_key_usage,
               "critical,keyCertSign,cRLSign");
  // The intermediate is signed with the CA's key, not its own, which is what links it to the CA.
  sign(intermediate.get(), ca.key.get());
  return {std::move(key), std::move(intermediate)};
}

// The server's common name: the one given, else its first DNS name, else
// "localhost".
std::string commonNameOf(const CertificateNames& names) {
  // With no common name and dnsNames {"first", "second"}, the result is "first".
  return !names.commonName.empty() ? names.commonName
         : names.dnsNames.empty()  ? "localhost"
                                   : names.dnsNames.front();
}

// The subjectAltName value of `names`: its DNS names, then its addresses.
std::string alternativeNamesOf(const CertificateNames& names) {
  std::string alternativeNames;
  // Entries are joined with commas, so dnsNames {"one", "two"} and one address A give
  // "DNS:one,DNS:two,IP:A".
  for (const std::string& dns : names.dnsNames)
    alternativeNames += (alternativeNames.empty() ? "" : ",") + ("DNS:" + dns);
  for (const std::string& ip : names.ipAddresses)
    alternativeNames += (alternativeNames.empty() ? "" : ",") + ("IP:" + ip);
  return alternativeNames;
}

// The server's certificate for `names`, issued by `issuer`, or by itself
// when issuer is null.
KeyedCertificate makeServer(const CertificateNames& names, const KeyedCertificate* issuer,
                            CertificateFlaw flaw) {
  const bool selfSigned = issuer == nullptr;
  KeyPtr key = newKey();
  CertificatePtr server = newCertificate(commonNameOf(names), key.get(),
                                         selfSigned ? nullptr : issuer->certificate.get(), 2);
  X509* signer = selfSigned ? server.get() : issuer->certificate.get();
  // A certificate that signs itself must be allowed to sign certificates.
  addExtension(server.get(), signer, NID_basic_constraints,
               selfSigned ? "critical,CA:TRUE" : "critical,CA:FALSE");
  addExtension(server.get(), signer, NID_key_usage,
               selfSigned ? "critical,digitalSignature,keyEncipherment,keyCertSign"
                          : "critical,digitalSignature,keyEncipherment");
  // kServerForClientsOnly allows only client authentication, so a client that checks the purpose
  // rejects the server.
  addExtension(server.get(), signer, NID_ext_key_usage,
               flaw == CertificateFlaw::kServerForClientsOnly ? "clientAuth" : "serverAuth");
  const std::string alternativeNames = alternativeNamesOf(names);
  // Without names no subjectAltName is added, and only the common name identifies the server.
  if (!alternativeNames.empty())
    addExtension(server.get(), signer, NID_subject_alt_name, alternativeNames);
  // One window lies wholly in the past and the other wholly in the future; both replace the
  // default window before signing.
  if (flaw == CertificateFlaw::kServerExpired)
    setValidity(server.get(), "20200101000000Z", "20210203040506Z");
  if (flaw == CertificateFlaw::kServerNotYetValid)
    setValidity(server.get(), "20970605040302Z", "20980101000000Z");
  sign(server.get(), selfSigned ? key.get() : issuer->key.get());
  return {std::move(key), std::move(server)};
}

void writeCertificate(const std::string& path, X509* certificate) {
  check(PEM_write_bio_X509(openForWriting(path).get(), certificate), "writing " + path);
}

// The chain file: the server certificate, then `sentIssuer` unless null.
void writeChain(const std::string& path, X509* server, X509* sentIssuer) {
  // The server certificate comes first and its issuer second, the order in which a TLS server
  // sends its chain.
  BioPtr chain = openForWriting(path);
  check(PEM_write_bio_X509(chain.get(), server), "writing " + path);
  if (sentIssuer)
    check(PEM_write_bio_X509(chain.get(), sentIssuer), "writing " + path);
}

void writePrivateKey(const std::string& path, EVP_PKEY* privateKey) {
  BioPtr key = openPrivateForWriting(path);
  check(PEM_write_bio_PrivateKey(key.get(), privateKey, nullptr, nullptr, 0, nullptr, nullptr),
        "writing " + path);
}

}  // namespace

CertificateFiles certificateFilesIn(const std::string& directory) {
  // The intermediate's path is returned even for flaws that never write that file.
  return CertificateFiles{directory + "/ca.pem", directory + "/server-chain.pem",
                          directory + "/server-key.pem", directory + "/intermediate-ca.pem"};
}

CertificateFiles writeTestCertificate(const std::string& directory, const CertificateNames& names,
                                      CertificateFlaw flaw) {
  checkFolder(directory);
  const KeyedCertificate ca = makeCa(flaw);
  std::optional<KeyedCertificate> intermediate;
  if (flaw == CertificateFlaw::kIntermediateNotSent || flaw == CertificateFlaw::kIntermediateSent)
    intermediate = makeIntermediate(ca);
  // kSelfSigned leaves no issuer, though the CA is still made and written; otherwise the
  // intermediate issues the server certificate when it exists, and the CA does when it does not.
  const KeyedCertificate* issuer = flaw == CertificateFlaw::kSelfSigned ? nullptr
                                   : intermediate                       ? &*intermediate
                                                                        : &ca;
  const KeyedCertificate server = makeServer(names, issuer, flaw);

  const CertificateFiles files = certificateFilesIn(directory);
  writeCertificate(files.caFile, ca.certificate.get());
  if (intermediate)
    writeCertificate(files.intermediateFile, intermediate->certificate.get());
  // The chain carries the issuer for every flaw except kSelfSigned and kIntermediateNotSent; with
  // the latter, the intermediate exists only in its own file, outside the chain.
  const bool issuerSent = issuer && flaw != CertificateFlaw::kIntermediateNotSent;
  writeChain(files.chainFile, server.certificate.get(),
             issuerSent ? issuer->certificate.get() : nullptr);
  writePrivateKey(files.keyFile, server.key.get());
  return files;
}

std::string writeHashedCaCertificate(const std::string& caFile, const std::string& directory) {
  BioPtr read(BIO_new_file(caFile.c_str(), "r"), BIO_free);
  // A file that cannot be opened leaves the pointer null, and fail reports that case as well as an
  // unreadable certificate.
  CertificatePtr ca(read ? PEM_read_bio_X509(read.get(), nullptr, nullptr, nullptr) : nullptr,
                    X509_free);
  if (!ca)
    fail("reading " + caFile);
  char name[16];
  // The name is "/" plus eight hex digits of the subject name hash plus ".0", the form OpenSSL
  // looks up in a hashed CA folder; snprintf keeps it within the 16 bytes.
  std::snprintf(name, sizeof name, "/%08lx.0", X509_subject_name_hash(ca.get()));
  const std::string path = directory + name;
  writeCertificate(path, ca.get());
  return path;
}

}  // namespace testserver
