// Why a file of trusted certificates cannot serve, as the loader found it
// (trusted_certificates.h): its kind and what is known of it, the data that
// the failure words make a user's line of (common/process/failure_words.h).
// It has a header of its own so that a TLS refusal, and everything that
// carries one, can hold it without OpenSSL's headers.
#pragma once

#include <string>

// Why a file of trusted certificates cannot serve.
struct TrustFileFault {
  enum class Kind {
    // It cannot be opened or read: reason holds the system's words ("No
    // such file or directory", "Is a directory"), or OpenSSL's where the
    // system store's own lookups cannot be set up.
    kUnreadable,
    // It is neither a regular file nor a directory: a FIFO, a socket, a
    // device, a process substitution's /dev/fd/N.
    kNotARegularFile,
    // It holds more than bound bytes, or grew past them while it was read.
    kTooLarge,
    // Memory ran out while it was loaded.
    kOutOfMemory,
    // It holds no PEM certificate or CRL, and is no DER certificate.
    kNoPem,
    // It holds a certificate in DER, the binary form, rather than PEM.
    kDer,
    // A PEM block of it cannot be read.
    kDamaged,
  };
  Kind kind = Kind::kUnreadable;
  // The system's or the library's words: of kUnreadable as above; of
  // kNoPem and kDer OpenSSL's "no certificate or crl found"; of kDamaged
  // OpenSSL's first reason ("bad end line", "bad base64 decode"); "" of
  // the other kinds.
  std::string reason;
  // Of kTooLarge: the most bytes the file may hold.
  int bound = 0;
  // Of kDamaged: the label of the block's BEGIN line ("CERTIFICATE"), its
  // place among the file's certificates (1 the first; 0 for a block of
  // another label), the line where it begins (1 the first).
  std::string label;
  int certificate = 0;
  int line = 0;
  // Of kDamaged: whether the block was read whole and its contents do not
  // decode (the base64 text or the DER inside it is damaged), rather than
  // its frame of BEGIN and END lines.
  bool contents = false;
  // Of kDamaged: the line that holds its END line and the next BEGIN line,
  // as two files joined by cat when the first lacks its last line break;
  // 0 when there is none.
  int joinedAt = 0;
};
