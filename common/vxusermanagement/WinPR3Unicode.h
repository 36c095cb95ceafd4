// The UTF-8/UTF-16 allocation calls of WinPR 3, for WinPR 2, which only has
// ConvertToUnicode/ConvertFromUnicode. Same names, arguments and results.
#pragma once

#include <cstddef>

#include <winpr/string.h>
#include <winpr/version.h>

#if WINPR_VERSION_MAJOR < 3

// Converts the NUL-terminated UTF-8 text str into a newly allocated,
// NUL-terminated UTF-16 text; *pSize (when given) receives its length in code
// units without the terminator. Null on failure or for a null str. Release
// with free().
WCHAR* ConvertUtf8ToWCharAlloc(const char* str, size_t* pSize);

// Converts at most wlen code units of wstr (up to a NUL) into a newly
// allocated, NUL-terminated UTF-8 text; *pUtfCharLength (when given) receives
// its length in bytes without the terminator. Null on failure. Release with
// free().
char* ConvertWCharNToUtf8Alloc(const WCHAR* wstr, size_t wlen, size_t* pUtfCharLength);

#endif
