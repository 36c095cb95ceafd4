// Why a file of trusted certificates cannot serve, as the loader found it
// (trusted_certificates.h): one of the kinds below, each holding only what
// is known of it, the data that the failure words make a user's line of
// (common/process/failure_words.h). It has a header of its own so that
// what carries it (CaFileProblem) holds it without OpenSSL's headers.
#pragma once

#include <chrono>
#include <string>
#include <variant>

namespace trust_file_fault {

// It cannot be opened or read: the system's words ("No such file or
// directory", "Is a directory"), or OpenSSL's where the system store's own
// lookups cannot be set up.
struct Unreadable {
  std::string reason;
};

// It is neither a regular file nor a directory: a FIFO, a socket, a device,
// a process substitution's /dev/fd/N.
struct NotARegularFile {};

// It holds more than bound bytes, or grew past them while it was read.
struct TooLarge {
  int bound = 0;
};

// Memory ran out while it was loaded.
struct OutOfMemory {};

// It holds no PEM certificate or CRL, and is no DER certificate.
struct NoPem {};

// It holds a certificate in DER, the binary form, rather than PEM.
struct Der {};

// It holds CRLs and no certificate.
struct OnlyCrls {};

// It holds a PKCS #7 bundle (a .p7b file) and no certificate outside it:
// in DER (der) or PEM.
struct Pkcs7 {
  bool der = false;
};

// Where a PEM block of it begins: the label of its BEGIN line
// ("CERTIFICATE"), its place among the file's certificates (1 the first; 0
// for a block of another label), and its line (1 the first).
struct BlockPlace {
  std::string label;
  int certificate = 0;
  int line = 0;
};

// The frame of a block (its BEGIN and END lines) cannot be read: where,
// OpenSSL's first reason ("bad end line"), and the line that holds its END
// line and the next BEGIN line, as two files joined by cat when the first
// lacks its last line break (0 when there is none).
struct BadFrame {
  BlockPlace place;
  std::string reason;
  int joinedAt = 0;
};

// A block was read whole but its contents do not decode (its base64 text
// or the DER inside it is damaged): where, and OpenSSL's first reason
// ("too long").
struct Undecodable {
  BlockPlace place;
  std::string reason;
};

// A block holds no base64 text: its BEGIN line is followed by its END
// line, or by another BEGIN line; where.
struct EmptyBlock {
  BlockPlace place;
};

// A certificate or CRL block is encrypted (a Proc-Type: 4,ENCRYPTED
// header), which OpenSSL's loading does not decrypt: where.
struct Encrypted {
  BlockPlace place;
};

// Its certificates took more than budget of CPU time to decode: the block
// at which the load stopped.
struct TooCostly {
  std::chrono::milliseconds budget{0};
  BlockPlace place;
};

}  // namespace trust_file_fault

using TrustFileFault =
    std::variant<trust_file_fault::Unreadable, trust_file_fault::NotARegularFile,
                 trust_file_fault::TooLarge, trust_file_fault::OutOfMemory, trust_file_fault::NoPem,
                 trust_file_fault::Der, trust_file_fault::OnlyCrls, trust_file_fault::Pkcs7,
                 trust_file_fault::BadFrame, trust_file_fault::Undecodable,
                 trust_file_fault::EmptyBlock, trust_file_fault::Encrypted,
                 trust_file_fault::TooCostly>;
