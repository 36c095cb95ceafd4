#include "common/process/error_line.h"

#include <iostream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "test_support/standard_streams.h"

namespace {

// Standard error that takes nothing, as a closed descriptor or a full disk.
class RefusingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// Through a pipe or into a file (the tests' standard error): each line is
// one line, whatever the foreign text in it holds.
TEST(ErrorLine, EndsTheLineAndKeepsForeignTextOnIt) {
  struct Case {
    const char* what;
    std::string line;
    std::string printed;
  } const cases[] = {
      {"program's words", "error while writing to standard output.",
       "error while writing to standard output.\n"},
      {"empty line", "", "\n"},
      {"line feed from a server", "error: server 'h:443' answered with an error: a\nb",
       "error: server 'h:443' answered with an error: a\\nb\n"},
      {"escape sequence typed", "server name 'a\x1b]0;t\x07' contains ':'",
       "server name 'a\\x1b]0;t\\x07' contains ':'\n"},
  };
  for (const auto& c : cases) {
    test_support::StandardStreams streams;
    printErrorLine(c.line);
    EXPECT_EQ(c.printed, streams.err()) << c.what;
  }
}

TEST(ErrorLine, LosesOnlyTheLineThatStandardErrorRefuses) {
  test_support::StandardStreams streams;
  RefusingBuffer refusing;
  std::streambuf* const kept = std::cerr.rdbuf(&refusing);
  EXPECT_NO_THROW(printErrorLine("lost"));
  std::cerr.rdbuf(kept);
  EXPECT_TRUE(std::cerr.good());
  printErrorLine("next");
  EXPECT_EQ("next\n", streams.err());
}

}  // namespace
