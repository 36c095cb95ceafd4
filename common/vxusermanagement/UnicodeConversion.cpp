/*
 * Wraps the WinPR allocating converters and sets ok from the inputs alone: a conversion fails only
 * when a non-null text produced a null result.
 */
#include "common/vxusermanagement/UnicodeConversion.h"

#include "common/vxusermanagement/WinPR3Unicode.h"

namespace kelvora {
namespace user {

WCHAR* convertUTF8toWCHART16(const char* text, size_t& length, bool& ok) {
  WCHAR* wide = ConvertUtf8ToWCharAlloc(text, &length);
  ok = !(text && !wide);
  return wide;
}

char* convertWCHART16toUTF8(const WCHAR* text, size_t length, bool& ok) {
  char* utf8 = ConvertWCharNToUtf8Alloc(text, length, nullptr);
  ok = !(text && !utf8);
  return utf8;
}

}  // namespace user
}  // namespace kelvora
