#include "common/text/shell_word.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/text/terminal_text.h"

std::string shellWord(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string("-_.,:/@%+=").find(c) != std::string::npos;
  });
  if (plain) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string terminalShellWord(const std::string& text) {
  std::string word = "$'";
  bool escaped = false;
  for (std::string_view rest = text; !rest.empty();) {
    const TerminalPiece piece = firstTerminalPiece(rest);
    for (const char c : rest.substr(0, piece.length)) {
      if (piece.escaped) {
        appendByteEscape(word, static_cast<unsigned char>(c));
      } else if (c == '\\' || c == '\'') {
        word += '\\';
        word += c;
      } else {
        word += c;
      }
    }
    escaped = escaped || piece.escaped;
    rest.remove_prefix(piece.length);
  }
  return escaped ? word + "'" : shellWord(text);
}
