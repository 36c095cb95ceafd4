// How tests compare a failure with the kind they expect: by its kind alone,
// a TLS refusal by the kind of what TLS refused; what each kind holds is
// checked where it is the point.
#pragma once

#include <variant>

#include "common/thrift_http/call_failure.h"

namespace test_support {

// Whether actual is of the kind of expected (a value of that kind).
inline bool sameKind(const CallFailure::Kind& expected, const CallFailure::Kind& actual) {
  if (expected.index() != actual.index()) {
    return false;
  }
  const auto* refusal = std::get_if<TlsRefusal>(&expected);
  return refusal == nullptr || refusal->kind.index() == std::get<TlsRefusal>(actual).kind.index();
}

}  // namespace test_support
