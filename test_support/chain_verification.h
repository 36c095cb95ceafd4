// A server's certificate chain verified as a TLS client verifies it, for
// the tests of the certificate checks (common/tls): chains made for the
// test, checked against their own CA or another one with the host-name
// check of requireHostName, and what certificateRefusal made of a refusal;
// and a socket factory whose context a test can read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <openssl/x509_vfy.h>
#include <thrift/transport/TSSLSocket.h>

#include "common/tls/tls_refusal.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_certificate.h"

namespace test_support {

// The names of a test certificate: DNS entries, IP entries and, when not
// empty, a common name.
testserver::CertificateNames certificateNames(std::vector<std::string> dns,
                                              std::vector<std::string> ip,
                                              std::string commonName = "");

// Every certificate of the PEM file at path, in order; the caller frees
// them (sk_X509_pop_free).
STACK_OF(X509) * readChain(const std::string& path);

// Whether the certificate chain of the PEM file at chainFile verifies
// against store, as a TLS client verifies a server's.
bool chainVerifies(X509_STORE* store, const std::string& chainFile);

// Test certificates, each made in a folder of its own, verified as a TLS
// client verifies a server's chain.
class ChainVerification {
 public:
  struct Outcome {
    int result = 0;                     // X509_V_OK when accepted, else the verification's error
    std::optional<TlsRefusal> refusal;  // what was refused; empty when accepted
  };

  // Which certificate the verification trusts.
  enum class Trusted {
    kTheirCa,            // the CA of the certificates made
    kAnotherCa,          // a CA of other certificates
    kTheirIntermediate,  // their intermediate CA alone (a flaw with one), not the root
  };

  // The verification of the certificates made for names with flaw when
  // host is dialled, trusting what trusted says.
  Outcome verify(const testserver::CertificateNames& names, testserver::CertificateFlaw flaw,
                 const std::string& host, Trusted trusted = Trusted::kTheirCa);

 private:
  testserver::CertificateFiles make(const testserver::CertificateNames& names,
                                    testserver::CertificateFlaw flaw);

  testserver::TemporaryFolder folder_;
  int made_ = 0;
};

// A socket factory whose SSL context a test can read.
class ContextFactory : public apache::thrift::transport::TSSLSocketFactory {
 public:
  SSL_CTX* context() { return ctx_->get(); }
};

}  // namespace test_support
