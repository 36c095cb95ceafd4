// Everything the test server knows, shared between its network thread and
// the test that drives it: users and groups, administrators and sessions,
// the misbehaviour plan and the record of calls.
#pragma once

#include <atomic>
#include <optional>

#include "testserver/accounts.h"
#include "testserver/call_log.h"
#include "testserver/misbehaviour.h"
#include "testserver/prepared_replies.h"
#include "testserver/user_database.h"

namespace testserver {

struct ServerState {
  // When set, new connections are accepted and never answered, not even
  // the TLS handshake.
  std::atomic<bool> muteConnections{false};
  // When set, new connections must present a client certificate, in TLS
  // 1.3: the client's handshake completes, then the server refuses it with
  // the alert certificate_required.
  std::atomic<bool> demandClientCertificate{false};
  // When not 0, new connections are refused with the TLS alert of that
  // number sooner than a real server can (EarlyAlert): the alert follows
  // the server's side of the handshake at once, and the connection is
  // closed unread.
  std::atomic<int> alertAtOnce{0};
  // Above zero: a connection kept after a reply is closed once it has
  // waited so many milliseconds for the next request (close_notify, then
  // the socket), as front-ends close idle connections.
  std::atomic<long> keepAliveTimeoutMilliseconds{0};
  // How many kept connections were closed so; counted once closed.
  std::atomic<int> idleConnectionsClosed{0};
  UserDatabase database;
  Accounts accounts;
  MisbehaviourPlan misbehaviour;
  CallLog calls;
  PreparedReplies preparedReplies;
};

// What a service handler gets for one call: the server's state, the record
// of this call (for its arguments) and how the call is to misbehave.
struct CallContext {
  ServerState& state;
  RecordedCall& call;
  std::optional<Misbehaviour> misbehaviour;

  bool misbehavesAs(Misbehaviour::Kind kind) const {
    return misbehaviour && misbehaviour->kind == kind;
  }
};

}  // namespace testserver
