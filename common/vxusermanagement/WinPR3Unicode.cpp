/*
 * Under WinPR 2, provides the allocating WinPR 3 conversions on top of ConvertToUnicode and
 * ConvertFromUnicode. It turns their int counts into size_t lengths that leave out the terminator,
 * and zeroes the length output first so that every failure leaves it at 0.
 */
#include "common/vxusermanagement/WinPR3Unicode.h"

#if WINPR_VERSION_MAJOR < 3

#include <climits>
#include <cstdlib>

WCHAR* ConvertUtf8ToWCharAlloc(const char* str, size_t* pSize) {
  if (pSize)
    *pSize = 0;
  if (!str)
    return nullptr;

  WCHAR* wide = nullptr;
  // With -1 the count includes the terminator, which WinPR 2 always writes.
  const int units = ConvertToUnicode(CP_UTF8, 0, str, -1, &wide, 0);
  if (units < 1 || !wide) {
    free(wide);
    return nullptr;
  }
  // For "ab" units is 3, so *pSize becomes 2.
  if (pSize)
    *pSize = static_cast<size_t>(units - 1);
  return wide;
}

char* ConvertWCharNToUtf8Alloc(const WCHAR* wstr, size_t wlen, size_t* pUtfCharLength) {
  if (pUtfCharLength)
    *pUtfCharLength = 0;
  if (wlen > 0 && !wstr)
    return nullptr;

  // _wcsnlen stops at the first NUL, and the count must fit the int that ConvertFromUnicode takes.
  const size_t units = wlen > 0 ? _wcsnlen(wstr, wlen) : 0;
  if (units > static_cast<size_t>(INT_MAX))
    return nullptr;
  // Empty input yields an allocated empty string, not null.
  if (units == 0)
    return static_cast<char*>(calloc(1, 1));

  char* utf8 = nullptr;
  // WinPR 2 allocates one byte more than it converts and zeroes it.
  const int bytes =
      ConvertFromUnicode(CP_UTF8, 0, wstr, static_cast<int>(units), &utf8, 0, nullptr, nullptr);
  if (bytes < 1 || !utf8) {
    free(utf8);
    return nullptr;
  }
  if (pUtfCharLength)
    *pUtfCharLength = static_cast<size_t>(bytes);
  return utf8;
}

#endif
