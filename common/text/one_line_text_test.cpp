#include "common/text/one_line_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// What a server, a certificate or a user may put into a name or a message,
// and the same on one line.
TEST(KeptOnOneLine, EscapesEachC0ControlAndKeepsEveryOtherByte) {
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
      // Kept as they came: no line break in a log read line by line.
      {"space", " ", " "},
      {"backslash", "DOMAIN\\admin", "DOMAIN\\admin"},
      {"DEL", "a\x7f", "a\x7f"},
      {"C1 control", "a\xc2\x85z", "a\xc2\x85z"},
      {"byte outside UTF-8", "J\xfcrgen", "J\xfcrgen"},
      {"right-to-left override", "ab\u202ecd", "ab\u202ecd"},
      {"line separator", "a\u2028b", "a\u2028b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, keptOnOneLine(c.text)) << c.what;
  }
}

// Whatever bytes come, none of those shown is a C0 control, and each byte
// that is none stays itself.
TEST(KeptOnOneLine, HoldsNoC0ControlWhateverComes) {
  for (int byte = 0; byte <= 0xff; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const std::string shown = keptOnOneLine(text);
    if (byte < 0x20) {
      EXPECT_EQ('\\', shown.front()) << byte;
      for (const char c : shown) {
        EXPECT_FALSE(isC0Control(static_cast<unsigned char>(c))) << byte;
      }
    } else {
      EXPECT_EQ(text, shown) << byte;
    }
  }
}

}  // namespace
