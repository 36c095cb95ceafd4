// The test server's certificate, made where its folder holds none that
// serves: a private CA and a server certificate it signed, written as PEM
// files so that a client can trust the server with --cafile.
#pragma once

#include <string>
#include <vector>

namespace testserver {

struct CertificateNames {
  std::vector<std::string> dnsNames{"localhost"};     // subjectAltName DNS entries
  std::vector<std::string> ipAddresses{"127.0.0.1"};  // subjectAltName IP entries
  // The subject's common name; empty: the first DNS name, or "localhost".
  std::string commonName;
};

// A fault made in the certificates on purpose, for tests of how a client
// refuses them. The dates are fixed, so that a test can name them.
enum class CertificateFlaw {
  kNone,
  kServerExpired,         // the server's validity ended 2021-02-03 04:05:06 UTC
  kServerNotYetValid,     // the server's validity starts 2097-06-05 04:03:02 UTC
  kServerForClientsOnly,  // the server's extended key usage is clientAuth alone
  kCaExpired,             // the CA's validity ended 2022-07-08 09:10:11 UTC
  kSelfSigned,            // the server certificate is its own issuer, alone in the
                          // chain file; ca.pem holds a CA that issued nothing
  // The CA of ca.pem issued "CN=VTRX test intermediate CA", which issued
  // the server certificate.
  kIntermediateNotSent,  // the chain file holds the server certificate alone
  kIntermediateSent,     // it holds the server certificate, then the intermediate
                         // CA's: no flaw, a chain of three that verifies
};

struct CertificateFiles {
  std::string caFile;     // the CA certificate: what clients trust
  std::string chainFile;  // the server certificate followed by its issuer's
  std::string keyFile;    // the server's private key
  // The intermediate CA's certificate alone, written only for the flaws
  // that issue the server certificate through it: a CA file that trusts
  // the issuer of the server certificate but not the root above it.
  std::string intermediateFile;
};

// The paths of the files in `directory`.
CertificateFiles certificateFilesIn(const std::string& directory);

// Writes ca.pem, server-chain.pem and server-key.pem into `directory`
// (and intermediate-ca.pem for a flaw with an intermediate CA)
// (which must exist). The server certificate has the common name of
// names.commonName, else of the first DNS name ("localhost" unless told
// otherwise). The private key file is made anew, readable by its owner
// only from the start; a file or link of that name is removed first, never
// followed. The certificates have flaw. Throws std::runtime_error with the
// reason when anything fails (naming the folder when it is missing or not
// a folder).
CertificateFiles writeTestCertificate(const std::string& directory,
                                      const CertificateNames& names = CertificateNames(),
                                      CertificateFlaw flaw = CertificateFlaw::kNone);

// Writes the CA certificate of the PEM file caFile into directory (which
// must exist) under the name that OpenSSL's hashed-directory lookup seeks,
// the hash of its subject ("1a2b3c4d.0", as c_rehash names it), so that the
// directory given as SSL_CERT_DIR trusts it. Returns the path written.
// Throws std::runtime_error with the reason when anything fails.
std::string writeHashedCaCertificate(const std::string& caFile, const std::string& directory);

}  // namespace testserver
