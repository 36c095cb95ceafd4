#include "common/process/shown_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Foreign text on a terminal, either stream; through a pipe or into a file
// on standard error, where each line is one report; and there on standard
// output, where a listing is data.
TEST(ShownText, EscapesOnATerminalAndKeepsStandardErrorToOneLineElsewhere) {
  struct Case {
    const char* what;
    std::string text;
    std::string onTerminal;
    std::string errorThroughPipe;
    std::string outputThroughPipe;
  } const cases[] = {
      {"plain", "demo1", "demo1", "demo1", "demo1"},
      {"line feed", "a.example\nfake line", "a.example\\nfake line", "a.example\\nfake line",
       "a.example\nfake line"},
      {"carriage return", "evil\rgood", "evil\\rgood", "evil\\rgood", "evil\rgood"},
      {"CRLF", "a\r\nb", "a\\r\\nb", "a\\r\\nb", "a\r\nb"},
      {"tab", "a\tb", "a\\tb", "a\\tb", "a\tb"},
      {"NUL", "a\0b"s, "a\\x00b", "a\\x00b", "a\0b"s},
      {"escape sequence", "\x1b]0;t\x07", "\\x1b]0;t\\x07", "\\x1b]0;t\\x07", "\x1b]0;t\x07"},
      {"unit separator", "\x1f", "\\x1f", "\\x1f", "\x1f"},
      {"DEL", "a\x7f", "a\\x7f", "a\\x7f", "a\x7f"},
      {"C1 control", "a\xc2\x9b", "a\\xc2\\x9b", "a\\xc2\\x9b", "a\xc2\x9b"},
      // What stays on its line is kept off a terminal.
      {"byte outside UTF-8", "J\xfcrgen", "J\\xfcrgen", "J\xfcrgen", "J\xfcrgen"},
      {"right-to-left override", "a\u202eb", "a\\u202eb", "a\u202eb", "a\u202eb"},
      {"backslash", "DOMAIN\\admin", "DOMAIN\\admin", "DOMAIN\\admin", "DOMAIN\\admin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.onTerminal, shownOnStandardError(c.text, true)) << c.what;
    EXPECT_EQ(c.onTerminal, shownOnStandardOutput(c.text, true)) << c.what;
    EXPECT_EQ(c.errorThroughPipe, shownOnStandardError(c.text, false)) << c.what;
    EXPECT_EQ(c.outputThroughPipe, shownOnStandardOutput(c.text, false)) << c.what;
  }
}

}  // namespace
