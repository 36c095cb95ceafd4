// The words in which every program says why a call to a server failed, so
// that the same cause reads the same in all nine: what went wrong
// ("server 'h:443' answered HTTP 504 Gateway Time-out"), and, for a call
// that changes something, what became of the change ("nothing was sent", or
// that it may have been made and how to check).
#pragma once

#include <string>

#include "common/thrift_http/call_failure.h"
#include "common/tls/peer_verification.h"

// What TLS refused, when that is why the call failed (see
// connectionFailureMessage, which words it).
TlsRefusal tlsRefusalOf(const CallFailure& failure);

// Why the call failed; "" when the connection noted no reason (kNone).
std::string failureCause(const CallFailure& failure);

// What became of the change that the failed call asked for: "nothing was
// sent" when none of the request left; once it may have, "the change may
// have been made", with ": check with <checkWith>" when checkWith is given;
// "" when the server's answer says it was not made (a refused session) or
// there is no cause.
std::string changeOutcome(const CallFailure& failure, const std::string& checkWith);

// The line of a failed call that changes something: failedLine, then the
// cause and what became of the change in parentheses ("add user failed!
// (server 'h:443' answered HTTP 504 Gateway Time-out; the change may have
// been made: check with VTRXuserList -u jane)"); failedLine alone without a
// cause.
std::string failedChangeLine(const std::string& failedLine, const CallFailure& failure,
                             const std::string& checkWith);
