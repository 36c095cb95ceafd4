#include "common/text/terminal_text.h"

#include <cstddef>

namespace {

void appendHexEscape(std::string& shown, unsigned char byte) {
  const char* const digits = "0123456789abcdef";
  shown += "\\x";
  shown += digits[byte >> 4];
  shown += digits[byte & 0x0F];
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
      const bool c1Control = byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (c1Control) {
        appendHexEscape(shown, byte);
        appendHexEscape(shown, static_cast<unsigned char>(text[i + 1]));
      } else {
        shown.append(text, i, length);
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
