#include "common/text/shell_word.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/text/one_line_text.h"
#include "common/text/terminal_text.h"

namespace {

// What bash makes of `printf '%s\0' WORDS` with LC_ALL=locale: the bytes
// that each word stands for, in order.
std::vector<std::string> readByBash(const std::vector<std::string>& words,
                                    const std::string& locale) {
  std::string command = "printf '%s\\0'";
  for (const std::string& word : words) {
    command += " " + word;
  }
  // Passed through the environment, the command reaches bash untouched.
  setenv("SHELL_WORD_COMMAND", command.c_str(), 1);
  setenv("SHELL_WORD_LOCALE", locale.c_str(), 1);
  FILE* const bash = popen("LC_ALL=\"$SHELL_WORD_LOCALE\" bash -c \"$SHELL_WORD_COMMAND\"", "r");
  if (bash == nullptr) {
    return {};
  }
  std::string read;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, bash)) > 0;) {
    read.append(buffer, n);
  }
  if (pclose(bash) != 0) {
    return {};
  }
  std::vector<std::string> texts;
  for (std::size_t start = 0, end; (end = read.find('\0', start)) != std::string::npos;
       start = end + 1) {
    texts.push_back(read.substr(start, end - start));
  }
  return texts;
}

const struct ShellWordCase {
  const char* what;
  std::string text;
  std::string word;          // exact
  std::string terminalWord;  // on a terminal
  std::string lineWord;      // on one line
} kCases[] = {
    // Names that need no quoting, or single quotes only: the same every way.
    {"plain", "jane", "jane", "jane", "jane"},
    {"plain with punctuation", "jane.doe-1", "jane.doe-1", "jane.doe-1", "jane.doe-1"},
    {"option-like", "-U", "-U", "-U", "-U"},
    {"empty", "", "''", "''", "''"},
    {"space", "Test Group", "'Test Group'", "'Test Group'", "'Test Group'"},
    {"quote", "it's", "'it'\\''s'", "'it'\\''s'", "'it'\\''s'"},
    {"command substitution", "$(rm -rf /)", "'$(rm -rf /)'", "'$(rm -rf /)'", "'$(rm -rf /)'"},
    {"variable", "a$b", "'a$b'", "'a$b'", "'a$b'"},
    {"semicolon", "a;b", "'a;b'", "'a;b'", "'a;b'"},
    {"backslash", "DOMAIN\\jane", "'DOMAIN\\jane'", "'DOMAIN\\jane'", "'DOMAIN\\jane'"},
    {"visible UTF-8", "J\u00FCrgen \u65E5\u672C \U0001F600",
     "'J\u00FCrgen \u65E5\u672C \U0001F600'", "'J\u00FCrgen \u65E5\u672C \U0001F600'",
     "'J\u00FCrgen \u65E5\u672C \U0001F600'"},
    // What a terminal would show escaped: in $'...' for the terminal, each
    // such byte as bash reads it back; on one line only the control
    // characters (C0, DEL, C1).
    {"right-to-left override", "jo\u202Ee", "'jo\u202Ee'", "$'jo\\xe2\\x80\\xaee'", "'jo\u202Ee'"},
    {"escape",
     "a\x1b"
     "b",
     "'a\x1b"
     "b'",
     "$'a\\x1bb'", "$'a\\x1bb'"},
    {"escape before a hex digit",
     "a\x1b"
     "1",
     "'a\x1b"
     "1'",
     "$'a\\x1b1'", "$'a\\x1b1'"},
    {"tab, line feed, carriage return", "a\tb\nc\rd", "'a\tb\nc\rd'", "$'a\\tb\\nc\\rd'",
     "$'a\\tb\\nc\\rd'"},
    {"DEL", "a\x7f", "'a\x7f'", "$'a\\x7f'", "$'a\\x7f'"},
    {"C1 control", "a\xc2\x9b", "'a\xc2\x9b'", "$'a\\xc2\\x9b'", "$'a\\xc2\\x9b'"},
    {"next line (NEL)",
     "a\xc2\x85"
     "b",
     "'a\xc2\x85"
     "b'",
     "$'a\\xc2\\x85b'", "$'a\\xc2\\x85b'"},
    {"C1 control in its 8-bit form", "a\x9b", "'a\x9b'", "$'a\\x9b'", "$'a\\x9b'"},
    {"tag character", "admin\U000E0041", "'admin\U000E0041'", "$'admin\\xf3\\xa0\\x81\\x81'",
     "'admin\U000E0041'"},
    {"byte outside UTF-8", "J\xfcrgen", "'J\xfcrgen'", "$'J\\xfcrgen'", "'J\xfcrgen'"},
    {"format character", "ad\uFFF9min", "'ad\uFFF9min'", "$'ad\\xef\\xbf\\xb9min'",
     "'ad\uFFF9min'"},
    {"format character above U+FFFF", "a\U00013430b", "'a\U00013430b'", "$'a\\xf0\\x93\\x90\\xb0b'",
     "'a\U00013430b'"},
    {"visible UTF-8 beside an invisible character", "J\u00FCrgen\u200B", "'J\u00FCrgen\u200B'",
     "$'J\u00FCrgen\\xe2\\x80\\x8b'", "'J\u00FCrgen\u200B'"},
    {"quote and backslash beside a control", "it's\\\x1b", "'it'\\''s\\\x1b'", "$'it\\'s\\\\\\x1b'",
     "$'it\\'s\\\\\\x1b'"},
    {"option-like with a control", "-a\tb", "'-a\tb'", "$'-a\\tb'", "$'-a\\tb'"},
    {"every kind at once", "$x '\\\u202E\t\xff\u00E9", "'$x '\\''\\\u202E\t\xff\u00E9'",
     "$'$x \\'\\\\\\xe2\\x80\\xae\\t\\xff\u00E9'", "$'$x \\'\\\\\u202E\\t\xff\u00E9'"},
};

TEST(ShellWord, QuotesOnlyWhatNeedsItAndEscapesWhatEachFormWouldNotShowAsItIs) {
  for (const auto& c : kCases) {
    EXPECT_EQ(c.word, shellWord(c.text)) << c.what;
    EXPECT_EQ(c.terminalWord, terminalShellWord(c.text)) << c.what;
    EXPECT_EQ(c.lineWord, oneLineShellWord(c.text)) << c.what;
  }
}

// The terminal's form holds nothing that the terminal rewrites, and the
// one-line form nothing that standard error would escape: what is shown is
// what bash reads.
TEST(ShellWord, TheTerminalAndOneLineFormsAreShownAsTheyAre) {
  for (const auto& c : kCases) {
    const std::string word = terminalShellWord(c.text);
    EXPECT_EQ(word, escapedForTerminal(word)) << c.what;
    const std::string lineWord = oneLineShellWord(c.text);
    EXPECT_EQ(lineWord, keptOnOneLine(lineWord)) << c.what;
  }
}

// Pasted into bash, each form stands for the text's bytes, whatever the
// locale ("\u" in $'...' would not: bash writes it in the locale's
// encoding).
TEST(ShellWord, BashReadsEveryFormBackAsTheSameBytes) {
  const std::pair<const char*, std::string (*)(const std::string&)> forms[] = {
      {"exact", shellWord}, {"terminal", terminalShellWord}, {"one line", oneLineShellWord}};
  for (const auto& [form, wordOf] : forms) {
    std::vector<std::string> words;
    for (const auto& c : kCases) {
      words.push_back(wordOf(c.text));
    }
    for (const char* locale : {"C", "C.UTF-8"}) {
      const std::vector<std::string> read = readByBash(words, locale);
      ASSERT_EQ(std::size(kCases), read.size()) << form << " in " << locale;
      for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(kCases[i].text, read[i]) << kCases[i].what << ", " << form << " in " << locale;
      }
    }
  }
}

}  // namespace
