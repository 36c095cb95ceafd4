// What a transport under StreamingHttpClient may answer about a connection
// kept idle since its last reply, just before the next request is written:
// whether the server has closed it, or has sent bytes that no request asked
// for. Either way the request must not go out on it; nothing has been sent
// yet, so it goes out on a new connection instead, and never twice.
#pragma once

class IdleConnectionProbe {
 public:
  virtual ~IdleConnectionProbe() = default;

  // Looks without waiting: true when the connection is closed, or when
  // bytes are waiting on it (a close_notify or the end of the stream
  // included).
  virtual bool closedOrHoldingBytes() = 0;
};
