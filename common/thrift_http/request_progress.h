// How far a request got on its way to the server, as the HTTP client
// transport tracks it: nothing yet, a new connection being opened for it,
// its bytes being written (the TLS handshake of a new connection comes
// first), or all of them written.
#pragma once

enum class RequestProgress { kNone, kConnecting, kWriting, kWritten };
