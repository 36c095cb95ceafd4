// Whether the certificate files that a folder already holds can serve the
// test server again, so that a client or front-end that trusts the folder's
// ca.pem keeps trusting the server when it is started again on that folder.
#pragma once

#include <ctime>
#include <string>

#include "testserver/test_certificate.h"

namespace testserver {

struct CertificatesFound {
  enum class Verdict {
    None,    // none of the three files is there
    Usable,  // all three are there, and they serve
    Unfit,   // some are there, and they do not serve
  };
  Verdict verdict = Verdict::None;
  std::string whyUnfit;  // of Unfit, e.g. "server-key.pem is missing"
};

// What `files` hold for a server of `names` at the time `now`. They serve
// when the CA certificate, the server certificate and its key load, the key
// is the certificate's, the certificate chains to the CA (through the rest
// of the chain file) as a server's, both are within their validity period,
// and the certificate is valid for every name and address in `names`.
CertificatesFound examineCertificateFiles(const CertificateFiles& files,
                                          const CertificateNames& names,
                                          std::time_t now = std::time(nullptr));

}  // namespace testserver
