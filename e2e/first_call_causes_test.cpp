// End-to-end tests of the first call's line: a program whose capability call
// fails says why after its line that the server lacks support, as it names
// a status there; the line stands alone only for the server's own,
// well-formed answer that it does not offer the service. Each of the nine
// programs, against the test server misbehaving on its getVersion.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using e2e::ProcessResult;
using testserver::Misbehaviour;

class FirstCallCausesTest : public e2e::SeededServerTest,
                            public testing::WithParamInterface<e2e::ProgramRun> {
 protected:
  // Runs the program, killed well before its 30 s time limit: a failure
  // must not wait it out.
  ProcessResult runProgram() {
    const Reach reach = reaching(GetParam(), "127.0.0.1", port());
    return e2e::runProgram(e2e::programPath(GetParam().program), reach.arguments, reach.environment,
                           "", std::chrono::seconds(20));
  }
};

TEST_P(FirstCallCausesTest, TheLineThatTheServerLacksSupportSaysWhy) {
  const e2e::ProgramRun& run = GetParam();
  // The program's line that the server lacks support, without its newline.
  const std::string unsupported = run.unsupported.substr(0, run.unsupported.size() - 1);
  const std::string unreadable = " (its reply could not be read: bad HTTP reply: ";
  const struct {
    const char* label;
    Misbehaviour misbehaviour;
    std::string after;  // after the line that the server lacks support
  } cases[] = {
      {"bare LF line endings", Misbehaviour::bareLineFeeds(), unreadable + "bad line ending)"},
      {"a trailer ending in a bare LF", Misbehaviour::chunkedBareLineFeeds(),
       unreadable + "bad line ending)"},
      {"chunk framing over its bound", Misbehaviour::longChunkExtensions(),
       unreadable + "chunk extensions and trailers longer than 65536 bytes)"},
      {"66 KB of trailers", Misbehaviour::longTrailers(),
       unreadable + "chunk extensions and trailers longer than 65536 bytes)"},
      {"76 KB of header lines", Misbehaviour::manyShortHeaderLines(),
       unreadable + "headers longer than 65536 bytes)"},
      // Pages with status 200 and a correct Content-Length: no Thrift
      // message.
      {"a text page with status 200", Misbehaviour::httpStatus(200, "OK"),
       " (its reply is not a Thrift message: Content-Type text/plain)"},
      {"an HTML page", Misbehaviour::htmlPage(),
       " (its reply is not a Thrift message: Content-Type text/html)"},
      {"JSON", Misbehaviour::jsonBody(),
       " (its reply is not a Thrift message: Content-Type application/json)"},
      {"an empty body", Misbehaviour::emptyBody(), " (its reply is empty)"},
      {"a result with no field", Misbehaviour::emptyResult(),
       " (its reply did not say whether the call succeeded)"},
      // getVersion declares no exception: the server's library says so.
      {"the server's exception", Misbehaviour::unauthorized(),
       " (it answered with an error: TException - service has thrown: Unauthorized())"},
      // The server's word whatever type it gives.
      {"the server's exception of type missing result",
       Misbehaviour::applicationException(5, "backend says no"),
       " (it answered with an error: backend says no)"},
      {"version 2", Misbehaviour::versionNotOne(), ""},
      {"capability unset", Misbehaviour::capabilityUnset(), ""},
      {"capability false", Misbehaviour::capabilityFalse(), ""},
  };
  for (const auto& c : cases) {
    server().behave();
    server().misbehave(run.version, c.misbehaviour);
    const std::size_t before = server().calls().calls().size();
    const ProcessResult r = runProgram();
    EXPECT_TRUE(r.exitedWith(1)) << c.label << ": " << r.describe();
    EXPECT_EQ(unsupported + c.after + "\n", r.err) << c.label;
    EXPECT_EQ("", r.out) << c.label;
    EXPECT_EQ(before + 1, server().calls().calls().size()) << c.label << ": getVersion alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, FirstCallCausesTest, testing::ValuesIn(e2e::onePerProgram()),
                         [](const testing::TestParamInfo<e2e::ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
