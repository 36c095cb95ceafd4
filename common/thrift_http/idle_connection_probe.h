// What a transport under StreamingHttpClient may answer about its
// connection without waiting: whether the server has closed it, or bytes
// are waiting on it. Asked of a connection kept idle since its last reply,
// just before the next request is written, it tells whether the server has
// closed it, or has sent bytes that no request asked for: either way the
// request must not go out on it; nothing has been sent yet, so it goes out
// on a new connection instead, and never twice. Asked while the page of a
// reply refused for its status is read, it tells whether a read would
// return without waiting for the server.
#pragma once

class IdleConnectionProbe {
 public:
  virtual ~IdleConnectionProbe() = default;

  // Looks without waiting: true when the connection is closed, or when
  // bytes are waiting on it (a close_notify or the end of the stream
  // included).
  virtual bool closedOrHoldingBytes() = 0;
};
