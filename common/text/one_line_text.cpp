#include "common/text/one_line_text.h"

#include "common/text/terminal_text.h"

bool isC0Control(unsigned char byte) {
  return byte < 0x20;
}

void appendKeptOnOneLine(std::string& shown, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isC0Control(byte)) {
      appendByteEscape(shown, byte);
    } else {
      shown += c;
    }
  }
}

std::string keptOnOneLine(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  appendKeptOnOneLine(shown, text);
  return shown;
}
