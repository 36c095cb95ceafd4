// The end-to-end test harness in one include. A test of a program:
//
//   #include "e2e/harness.h"
//   using UserListTest = e2e::ServerTest;   // fresh server per test
//   TEST_F(UserListTest, ListsUsers) {
//     server().database().seedDemo();
//     e2e::ProcessResult r = run("VTRXuserList", {"-U"}, cliEnvironment());
//     ASSERT_TRUE(r.exitedWith(0)) << r.describe();
//     EXPECT_EQ(r.out, "demo1\ndemo2\nguest\n");
//     EXPECT_EQ(server().calls().callsTo("cli:getUsers").at(0).argument("authToken"), session());
//   }
//
// - ServerTest (program_fixture.h): server(), port(), caFile(), session(),
//   token() of test_support's TestServerFixture, plus cliEnvironment() and
//   run(); makeToken(server, port, session). SeededServerTest: the same,
//   its server seeded as the program table's runs expect.
// - programRuns() (program_runs.h): the nine programs as the tests run
//   them, with every line they print, and the runs that tables of tests
//   take from it: onePerProgram(), eachCliCall(), eachChange(),
//   promptedRuns(); run(programRun) and runTypingWhen(programRun, ready)
//   of ServerTest run one against the server.
// - LoopbackPort (test_support/loopback_port.h): a loopback port held by the
//   test, on which nobody listens (or the test itself does).
// - runProgram / programPath / ProcessResult (process_runner.h): a process
//   with a cleared environment (PATH kept), stdin text, captured output,
//   exit status and a timeout that kills it.
// - TerminalProgram (terminal_program.h): a process on a pseudo-terminal:
//   write/writeLine, waitForOutput, echoOn/waitForEcho, signal, wait.
// - The server itself (testserver/test_server.h): database() to seed and
//   inspect users and groups, accounts() for administrators and sessions,
//   calls() for what each request carried (connection, Host, path, method,
//   arguments), misbehave("cli:getUsers", Misbehaviour::dropConnection())
//   and the other Misbehaviour kinds, behave() to stop misbehaving.
//
// Register a test in e2e/CMakeLists.txt:
//   vtrx_e2e_test(userlist_test SOURCES userlist_test.cpp PROGRAMS VTRXuserList)
#pragma once

#include "e2e/process_runner.h"
#include "e2e/program_fixture.h"
#include "e2e/program_runs.h"
#include "e2e/terminal_program.h"
#include "test_support/loopback_port.h"
#include "testserver/test_server.h"

namespace e2e {
using test_support::LoopbackPort;
}  // namespace e2e
