/*
 * Tests setStdinEcho against a PseudoTerminal whose slave end is handed to StdinReplacement. They
 * read the terminal's settings before and after each call and require that only ECHO in c_lflag
 * changes and that repeated calls do not stack. They also require that, with a pipe handed over
 * instead, the calls print nothing.
 */
#include "common/terminal/terminal_echo.h"

#include <algorithm>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/pseudo_terminal.h"

namespace {

using test_support::PseudoTerminal;
using test_support::StdinReplacement;

// Both arguments are copies, so ECHO can be cleared in each before the flag words and all NCCS
// control characters are compared.
bool sameSettingsApartFromEcho(termios a, termios b) {
  a.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  b.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(SetStdinEcho, SwitchesOnlyTheEchoFlag) {
  PseudoTerminal terminal;
  StdinReplacement stdinIsTerminal(terminal.slave());
  const termios found = terminal.settings();
  // Echo must be on at the start, or turning it off would prove nothing.
  ASSERT_TRUE(found.c_lflag & ECHO);

  setStdinEcho(false);
  EXPECT_FALSE(terminal.echoOn());
  EXPECT_TRUE(sameSettingsApartFromEcho(found, terminal.settings()));

  setStdinEcho(true);
  EXPECT_TRUE(terminal.echoOn());
  EXPECT_TRUE(sameSettingsApartFromEcho(found, terminal.settings()));
}

TEST(SetStdinEcho, CallsDoNotNest) {
  PseudoTerminal terminal;
  StdinReplacement stdinIsTerminal(terminal.slave());

  // Two offs and then one on leave echo on, so each call sets the flag rather than counting.
  setStdinEcho(false);
  setStdinEcho(false);
  setStdinEcho(true);
  EXPECT_TRUE(terminal.echoOn());

  // Turning echo on sets it whatever it was before.
  terminal.setEcho(false);
  setStdinEcho(true);
  EXPECT_TRUE(terminal.echoOn());
}

TEST(SetStdinEcho, DoesNothingWhenStdinIsNoTerminal) {
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  {
    StdinReplacement stdinIsPipe(pipeEnds[0]);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    setStdinEcho(false);
    setStdinEcho(true);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
