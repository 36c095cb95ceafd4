// What a TLS client's verification refused of the server's certificate, as
// the words of the refusal need it (TlsRefusal): that it was not issued for
// the host dialled, with the names it was issued for, or OpenSSL's reason
// that it did not verify, with what about the chain that reason concerns.
#pragma once

#include <optional>
#include <string>

#include <openssl/x509_vfy.h>

#include "common/tls/tls_refusal.h"

// What the verification in store refused of the server's certificate, at
// the certificate where it failed (what a verify callback is given): that
// it was not issued for host (CertificateName, with host, the address
// host was read as when written otherwise and the names the certificate
// was issued for), or OpenSSL's reason that it did not verify
// (Certificate, with what about the chain the reason concerns: see
// TlsRefusal::Certificate::Chain; for a certificate outside its validity
// also the end or the start of it, and the subject of an issuer's; for a
// chain that stops at an issuer neither trusted nor sent, or at the issuer
// of a trusted certificate that is not trusted itself, that issuer's
// subject; for one that ends at a self-signed root that is not trusted,
// the root's subject); empty when it did not refuse it (or store is null).
std::optional<TlsRefusal> certificateRefusal(X509_STORE_CTX* store, const std::string& host);

// The same for the verification error `error` (X509_V_ERR_*), certificate
// being the one it concerns (null: unknown), at depth in the chain (0: the
// server's).
std::optional<TlsRefusal> certificateRefusal(long error, const std::string& host, X509* certificate,
                                             int depth);
