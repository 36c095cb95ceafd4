#include "common/text/terminal_text.h"

#include <cstddef>

namespace {

// The characters that show nothing themselves or change how the text around
// them is ordered or broken: a terminal would let them hide a name's true
// bytes or reverse the rest of the line.
struct CodePointRange {
  char32_t first;
  char32_t last;
};
constexpr CodePointRange kInvisibleOrReordering[] = {
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200B, 0x200F},  // zero-width space, non-joiner and joiner; left-to-right and
                       // right-to-left marks
    {0x2028, 0x2029},  // line and paragraph separators
    {0x202A, 0x202E},  // bidirectional embeddings, their end, and overrides
    {0x2060, 0x2064},  // word joiner and the invisible operators
    {0x2066, 0x2069},  // bidirectional isolates and their end
    {0xFEFF, 0xFEFF},  // zero-width no-break space (byte order mark)
};

bool isInvisibleOrReordering(char32_t codePoint) {
  for (const CodePointRange& range : kInvisibleOrReordering) {
    if (codePoint >= range.first && codePoint <= range.last) {
      return true;
    }
  }
  return false;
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

// Every character of kInvisibleOrReordering lies below U+10000: four digits.
static_assert([] {
  for (const CodePointRange& range : kInvisibleOrReordering) {
    if (range.last > 0xFFFF) {
      return false;
    }
  }
  return true;
}());
void appendCodePointEscape(std::string& shown, char32_t codePoint) {
  shown += "\\u";
  appendHexDigits(shown, codePoint, 4);
}

void appendControlEscape(std::string& shown, unsigned char byte) {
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

void appendEscapedForTerminal(std::string& shown, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[i];
      ++i;
    } else if (byte < 0x80) {
      appendControlEscape(shown, byte);
      ++i;
    } else if (const std::size_t length = validSequenceLength(text.substr(i))) {
      const std::string_view sequence = text.substr(i, length);
      const char32_t codePoint = decodedCodePoint(sequence);
      if (codePoint < 0xA0) {  // a C1 control
        for (const char c : sequence) {
          appendHexEscape(shown, static_cast<unsigned char>(c));
        }
      } else if (isInvisibleOrReordering(codePoint)) {
        appendCodePointEscape(shown, codePoint);
      } else {
        shown.append(sequence);
      }
      i += length;
    } else {
      appendHexEscape(shown, byte);
      ++i;
    }
  }
}

std::string escapedForTerminal(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  appendEscapedForTerminal(shown, text);
  return shown;
}
