// UTF-8 <-> UTF-16LE conversion for the user model (the NT hash is taken over
// a password's UTF-16LE text). Results are allocated; release them with free().
#pragma once

#include <cstddef>

#include <winpr/wtypes.h>

namespace kelvora {
namespace user {

// Converts the NUL-terminated UTF-8 text; length receives the UTF-16 code
// units without the terminator. ok is false exactly when a text was given
// and nothing came back. A null text gives null with ok true.
WCHAR* convertUTF8toWCHART16(const char* text, size_t& length, bool& ok);

// Converts length UTF-16 code units (0 gives ""); ok as above.
char* convertWCHART16toUTF8(const WCHAR* text, size_t length, bool& ok);

}  // namespace user
}  // namespace kelvora
