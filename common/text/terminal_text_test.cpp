#include "common/text/terminal_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Names, descriptions and messages as a hostile server or a careless user
// may send them, and how a terminal shows them.
TEST(EscapedForTerminal, ShowsEachControlEachByteOutsideUtf8AndEachHidingCharacterEscaped) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } const cases[] = {
      // Unchanged: what ordinary names and messages hold.
      {"empty", "", ""},
      {"plain", "demo1", "demo1"},
      {"printable ASCII", " !\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~",
       " !\"#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~"},
      {"backslash as it is", "DOMAIN\\admin", "DOMAIN\\admin"},
      {"backslash and x", "a\\x1bb", "a\\x1bb"},
      {"UTF-8 of two, three and four bytes", "Jürgen 日本 \xF0\x9F\x98\x80",
       "Jürgen 日本 \xF0\x9F\x98\x80"},
      {"U+00A0, the first after the C1 controls", "a\xC2\xA0z", "a\xC2\xA0z"},
      {"U+FFFF and U+10FFFF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      // Control bytes.
      {"a control byte", "bad\x01name", "bad\\x01name"},
      {"NUL", "a\0b"s, "a\\x00b"},
      {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"DEL", "a\x7F", "a\\x7f"},
      {"unit separator", "\x1F", "\\x1f"},
      {"title change", "\x1B]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"OSC 52 clipboard", "\x1B]52;c;cm0gLXJmIH4=\x1B\\", "\\x1b]52;c;cm0gLXJmIH4=\\x1b\\"},
      {"cursor up and erase line", "x\x1B[1A\x1B[2K", "x\\x1b[1A\\x1b[2K"},
      {"line hidden by carriage return", "evil\r       ", "evil\\r       "},
      {"backspace", "root\x08\x08\x08\x08", "root\\x08\\x08\\x08\\x08"},
      // C1 controls, whose UTF-8 form some terminals obey.
      {"CSI as C1",
       "\xC2\x9B"
       "2J",
       "\\xc2\\x9b2J"},
      {"first and last C1", "\xC2\x80\xC2\x9F", "\\xc2\\x80\\xc2\\x9f"},
      {"OSC as C1",
       "\xC2\x9D"
       "0;t\xC2\x9C",
       "\\xc2\\x9d0;t\\xc2\\x9c"},
      // Bytes outside valid UTF-8.
      {"a Latin-1 byte", "J\xFCrgen", "J\\xfcrgen"},
      {"stray continuation byte", "a\x80z", "a\\x80z"},
      {"8-bit CSI alone",
       "\x9B"
       "2J",
       "\\x9b2J"},
      {"sequence cut short at the end", "a\xE6\x97", "a\\xe6\\x97"},
      {"sequence cut short by ASCII", "\xE6\x97z", "\\xe6\\x97z"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"overlong ESC", "\xC0\x9B", "\\xc0\\x9b"},
      {"overlong of three bytes", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"overlong of four bytes", "\xF0\x80\x80\xAF", "\\xf0\\x80\\x80\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"bytes never in UTF-8", "\xF5\xFE\xFF", "\\xf5\\xfe\\xff"},
      {"valid after invalid", "\xFF\xC3\xBC", "\\xffü"},
      // Characters that hide themselves or reorder the line, first and last
      // of each run, as "\u" and four lowercase hex digits below U+10000.
      {"right-to-left override", "evil\u202Etxt.exe", "evil\\u202etxt.exe"},
      {"override reversing the words after it", "\u202E' deleted!", "\\u202e' deleted!"},
      {"the other embeddings and overrides, and their end", "\u202A\u202B\u202C\u202D",
       "\\u202a\\u202b\\u202c\\u202d"},
      {"isolates and their end", "\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
      {"Arabic letter mark", "a\u061Cb", "a\\u061cb"},
      {"zero-width space and the left-to-right and right-to-left marks", "ad\u200Bmin\u200E\u200F",
       "ad\\u200bmin\\u200e\\u200f"},
      {"zero-width non-joiner and joiner", "\u200C\u200D", "\\u200c\\u200d"},
      {"word joiner and invisible operators", "\u2060\u2064", "\\u2060\\u2064"},
      {"zero-width no-break space", "\uFEFFroot", "\\ufeffroot"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"the inhibitors and shapers after the isolates", "\u206A\u206B\u206C\u206D\u206E\u206F",
       "\\u206a\\u206b\\u206c\\u206d\\u206e\\u206f"},
      {"variation selectors", "a\uFE00b\uFE0F", "a\\ufe00b\\ufe0f"},
      {"soft hyphen", "ad\u00ADmin", "ad\\u00admin"},
      {"combining grapheme joiner", "a\u034Fb", "a\\u034fb"},
      {"Hangul fillers", "\u115F\u1160\u3164\uFFA0", "\\u115f\\u1160\\u3164\\uffa0"},
      {"Mongolian variation selectors and vowel separator", "\u180B\u180C\u180D\u180E\u180F",
       "\\u180b\\u180c\\u180d\\u180e\\u180f"},
      {"a code point kept for more invisible ones", "\u2065", "\\u2065"},
      // Format characters (general category Cf) that are not
      // default-ignorable: a terminal draws them as nothing all the same.
      {"interlinear annotation marks inside a name", "ad\uFFF9min\uFFFA\uFFFB",
       "ad\\ufff9min\\ufffa\\ufffb"},
      {"Arabic number signs, end of ayah, Syriac abbreviation mark", "\u0600\u0605\u06DD\u070F",
       "\\u0600\\u0605\\u06dd\\u070f"},
      {"Arabic pound and piastre marks above, disputed end of ayah", "\u0890\u0891\u08E2",
       "\\u0890\\u0891\\u08e2"},
      // Above U+FFFF, as "\U" and eight lowercase hex digits.
      {"tag character after a name", "admin\U000E0041", "admin\\U000e0041"},
      {"first and last tag character", "\U000E0000\U000E007F", "\\U000e0000\\U000e007f"},
      {"variation selector supplement, the last code point of its block", "\U000E0100\U000E0FFF",
       "\\U000e0100\\U000e0fff"},
      {"musical formatting", "\U0001D173\U0001D17A", "\\U0001d173\\U0001d17a"},
      {"Egyptian hieroglyph format controls, first and last", "ad\U00013430min\U0001343F",
       "ad\\U00013430min\\U0001343f"},
      {"Egyptian hieroglyph end segment and the control after it", "\U00013438\U00013439",
       "\\U00013438\\U00013439"},
      {"Kaithi number signs", "\U000110BD\U000110CD", "\\U000110bd\\U000110cd"},
      // In an emoji sequence the joiner and the presentation selector are
      // shown, the pictures stay.
      {"family joined by zero-width joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
       "\U0001F468\\u200d\U0001F469\\u200d\U0001F467"},
      {"heart with its emoji selector", "\u2764\uFE0F", "\u2764\\ufe0f"},
      {"with a control, a C1 control and a stray byte", "\u202E\x1B\xC2\x9B\x80\u200B",
       "\\u202e\\x1b\\xc2\\x9b\\x80\\u200b"},
      {"override cut short", "a\xE2\x80", "a\\xe2\\x80"},
      // Their neighbours, visible and in their place, and ordinary letters,
      // ideographs and pictures are left as they are.
      {"neighbours unchanged", "\u061B\u061E\u200A\u2010\u2027\u202F\u205F\u2070\uFEFC\uFF01",
       "\u061B\u061E\u200A\u2010\u2027\u202F\u205F\u2070\uFEFC\uFF01"},
      {"neighbours of the other invisible ones",
       "\u00AC\u00AE\u034E\u0350\u115E\u1161\u180A\u1810\u3163\u3165\uFDFF\uFE10\uFF9F\uFFA1",
       "\u00AC\u00AE\u034E\u0350\u115E\u1161\u180A\u1810\u3163\u3165\uFDFF\uFE10\uFF9F\uFFA1"},
      {"neighbours above U+FFFF", "\U0001D172\U0001D17B\U000DFFFF\U000E1000",
       "\U0001D172\U0001D17B\U000DFFFF\U000E1000"},
      {"neighbours of the format characters", "\u0606\u06DE\uFFFC\uFFFD",
       "\u0606\u06DE\uFFFC\uFFFD"},
      {"neighbours of the format characters above U+FFFF", "\U000110BC\U000110BE\U0001342F",
       "\U000110BC\U000110BE\U0001342F"},
      {"letters, ideographs and a picture", "\u00E9t\u00E9 \u4E2D\u6587 \U0001F600",
       "\u00E9t\u00E9 \u4E2D\u6587 \U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.shown, escapedForTerminal(c.text)) << c.what;
  }
}

// The pieces that a terminal shows as one, as other escapings of the same
// text (a shell word) need them.
TEST(FirstTerminalPiece, TakesAByteOrACharacterAndSaysWhetherItIsEscaped) {
  const struct {
    std::string text;
    std::size_t length;
    bool escaped;
  } cases[] = {
      {"a\x1b", 1, false},
      {"\x1b"
       "a",
       1, true},
      {"\\x", 1, false},
      {"\u00E9!", 2, false},
      {"\xC2\x9B", 2, true},
      {"\u202E", 3, true},
      {"\u4E2D", 3, false},
      {"\U000E0041", 4, true},
      {"\U0001F600", 4, false},
      {"\uFFF9min", 3, true},
      {"\U00013430", 4, true},
      {"\xFF\xC3\xBC", 1, true},
      {"\xE2\x80", 1, true},
  };
  for (const auto& c : cases) {
    const TerminalPiece piece = firstTerminalPiece(c.text);
    EXPECT_EQ(c.length, piece.length) << escapedForTerminal(c.text);
    EXPECT_EQ(c.escaped, piece.escaped) << escapedForTerminal(c.text);
  }
}

TEST(AppendEscapedForTerminal, AppendsToWhatIsThere) {
  std::string shown = "Username:    ";
  appendEscapedForTerminal(shown, "a\x1B");
  EXPECT_EQ("Username:    a\\x1b", shown);
}

// Whatever the bytes, what is shown holds printable ASCII and UTF-8 from
// U+00A0 up only: no byte of it can steer a terminal.
TEST(EscapedForTerminal, EveryByteValueShowsWithoutControls) {
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all += static_cast<char>(i);
  }
  const std::string shown = escapedForTerminal(all);
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << static_cast<int>(byte);
  }
}

}  // namespace
