#include "common/text/terminal_text.h"

#include <cstddef>

#include <unicode/uchar.h>

namespace {

// The characters that show nothing themselves or change how the text around
// them is ordered or broken: a terminal would let them hide a name's true
// bytes or reverse the rest of the line. Unicode names most of them
// default-ignorable (zero-width characters, joiners, variation selectors,
// fillers, tag characters; the bidirectional controls too); the format
// characters (general category Cf) hold the rest that a terminal draws as
// nothing, such as the interlinear annotation marks (U+FFF9 to U+FFFB) and
// the Egyptian hieroglyph format controls. ICU knows both for the Unicode
// version it ships with.
bool isInvisibleOrReordering(char32_t codePoint) {
  const auto c = static_cast<UChar32>(codePoint);
  return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) ||
         codePoint == 0x2028 || codePoint == 0x2029;  // line and paragraph separators
}

// Appends the lowest `digits` hex digits of value, lowercase, most
// significant first.
void appendHexDigits(std::string& shown, char32_t value, int digits) {
  const char* const hex = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    shown += hex[(value >> shift) & 0x0F];
  }
}

void appendHexEscape(std::string& shown, unsigned char byte) {
  shown += "\\x";
  appendHexDigits(shown, byte, 2);
}

// "\u202e" below U+10000, "\U000e0041" above.
void appendCodePointEscape(std::string& shown, char32_t codePoint) {
  if (codePoint <= 0xFFFF) {
    shown += "\\u";
    appendHexDigits(shown, codePoint, 4);
  } else {
    shown += "\\U";
    appendHexDigits(shown, codePoint, 8);
  }
}

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of two or more bytes at the start
// of text, or 0 when none starts there (the bounds of Unicode's table of
// well-formed byte sequences).
std::size_t validSequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    secondLow = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
    secondHigh = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    secondLow = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
    secondHigh = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < secondLow || byte(1) > secondHigh) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(byte(i))) {
      return 0;
    }
  }
  return length;
}

// The code point of a valid sequence of two to four bytes.
char32_t decodedCodePoint(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  char32_t codePoint = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return codePoint;
}

}  // namespace

void appendByteEscape(std::string& shown, unsigned char byte) {
  switch (byte) {
    case '\t':
      shown += "\\t";
      return;
    case '\n':
      shown += "\\n";
      return;
    case '\r':
      shown += "\\r";
      return;
    default:
      appendHexEscape(shown, byte);
  }
}

TerminalPiece firstTerminalPiece(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) {
    return {1, byte < 0x20 || byte == 0x7F};
  }
  const std::size_t length = validSequenceLength(text);
  if (length == 0) {
    return {1, true};
  }
  const char32_t codePoint = decodedCodePoint(text.substr(0, length));
  return {length, codePoint < 0xA0 || isInvisibleOrReordering(codePoint)};
}

void appendEscapedForTerminal(std::string& shown, std::string_view text) {
  while (!text.empty()) {
    const TerminalPiece piece = firstTerminalPiece(text);
    const std::string_view bytes = text.substr(0, piece.length);
    if (!piece.escaped) {
      shown.append(bytes);
    } else if (piece.length > 1 && decodedCodePoint(bytes) >= 0xA0) {
      appendCodePointEscape(shown, decodedCodePoint(bytes));
    } else {  // a control byte, a C1 control, a byte outside UTF-8
      for (const char c : bytes) {
        appendByteEscape(shown, static_cast<unsigned char>(c));
      }
    }
    text.remove_prefix(piece.length);
  }
}

std::string escapedForTerminal(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  appendEscapedForTerminal(shown, text);
  return shown;
}
