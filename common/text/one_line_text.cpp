#include "common/text/one_line_text.h"

namespace {

// C0, DEL, and a C1 control in its 8-bit form.
bool isControlByte(unsigned char byte) {
  return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
}

}  // namespace

TerminalPiece firstOneLinePiece(std::string_view text) {
  const TerminalPiece piece = firstTerminalPiece(text);
  if (piece.length == 1) {
    return {1, isControlByte(static_cast<unsigned char>(text[0]))};
  }
  // A C1 control in UTF-8 is 0xC2 and a byte 0x80 to 0x9F.
  const bool c1Control = piece.length == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
                         static_cast<unsigned char>(text[1]) <= 0x9F;
  return {piece.length, c1Control};
}

void appendKeptOnOneLine(std::string& shown, std::string_view text) {
  while (!text.empty()) {
    const TerminalPiece piece = firstOneLinePiece(text);
    for (const char c : text.substr(0, piece.length)) {
      if (piece.escaped) {
        appendByteEscape(shown, static_cast<unsigned char>(c));
      } else {
        shown += c;
      }
    }
    text.remove_prefix(piece.length);
  }
}

std::string keptOnOneLine(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  appendKeptOnOneLine(shown, text);
  return shown;
}
