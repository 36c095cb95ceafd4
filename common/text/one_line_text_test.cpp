#include "common/text/one_line_text.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// What a server, a certificate or a user may put into a name or a message,
// and the same on one line.
TEST(KeptOnOneLine, EscapesEachControlCharacterAndKeepsEveryOtherByte) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } const cases[] = {
      {"empty", "", ""},
      {"plain", "a.example", "a.example"},
      {"a second line", "a.example\nfake line: certificate OK",
       "a.example\\nfake line: certificate OK"},
      {"CRLF", "one\r\ntwo", "one\\r\\ntwo"},
      {"line hidden by carriage return", "evil\rgood", "evil\\rgood"},
      {"tab", "a\tb", "a\\tb"},
      {"NUL", "a\0b"s, "a\\x00b"},
      {"escape sequence", "\x1b[2Jx", "\\x1b[2Jx"},
      {"bell, backspace, vertical tab, form feed", "\x07\x08\x0b\x0c", "\\x07\\x08\\x0b\\x0c"},
      {"unit separator, the last C0 control", "\x1f", "\\x1f"},
      {"DEL", "a\x7f", "a\\x7f"},
      // C1 controls byte by byte, as a terminal shows them.
      {"next line (NEL)", "a\xc2\x85z", "a\\xc2\\x85z"},
      {"control sequence introducer",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b"
       "2J"},
      {"the first and last C1 controls", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
      {"a C1 control in its 8-bit form",
       "a\x9b"
       "2J",
       "a\\x9b"
       "2J"},
      {"a sequence cut short before a byte 0x80", "a\xe2\x80", "a\xe2\\x80"},
      // Kept as they came: no line break in a log read line by line, nor a
      // control that a journal refuses to show.
      {"space", " ", " "},
      {"backslash", "DOMAIN\\admin", "DOMAIN\\admin"},
      {"no-break space, the first character after the C1 controls", "a\u00a0b", "a\u00a0b"},
      {"UTF-8 with a byte 0x80 to 0x9F inside", "\u20ac \u0100", "\u20ac \u0100"},
      {"byte outside UTF-8", "J\xfcrgen", "J\xfcrgen"},
      {"right-to-left override", "ab\u202ecd", "ab\u202ecd"},
      {"line separator", "a\u2028b", "a\u2028b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, keptOnOneLine(c.text)) << c.what;
  }
}

// Whether shown holds a control character that appendKeptOnOneLine escapes.
bool holdsAControl(std::string_view shown) {
  for (; !shown.empty(); shown.remove_prefix(firstOneLinePiece(shown).length)) {
    if (firstOneLinePiece(shown).escaped) {
      return true;
    }
  }
  return false;
}

// Whatever byte or two-byte character comes, what is shown holds no control
// character; a control is escaped, and what is none stays itself.
TEST(KeptOnOneLine, HoldsNoControlWhateverComes) {
  std::vector<std::string> texts;
  for (int byte = 0; byte <= 0xff; ++byte) {
    texts.emplace_back(1, static_cast<char>(byte));
  }
  for (int second = 0x80; second <= 0xbf; ++second) {
    texts.push_back({'\xc2', static_cast<char>(second)});
  }
  for (const std::string& text : texts) {
    const auto first = static_cast<unsigned char>(text[0]);
    const auto last = static_cast<unsigned char>(text.back());
    const bool control = first < 0x20 || (last >= 0x7f && last <= 0x9f);
    const std::string shown = keptOnOneLine(text);
    EXPECT_FALSE(holdsAControl(shown)) << escapedForTerminal(text);
    if (control) {
      EXPECT_EQ('\\', shown.front()) << escapedForTerminal(text);
    } else {
      EXPECT_EQ(text, shown) << escapedForTerminal(text);
    }
  }
}

}  // namespace
