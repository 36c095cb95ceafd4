// What the corpus's sessions of the CLI connection come to: the captured
// calls, each after getVersion on the same kept-alive connection, are
// answered, a reply sent before its request is never what a call gets, and
// replies that carry no result fail the call, named for what they are.
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/cli_session.h"
#include "fuzz/reply_harness.h"

namespace {

// The outcome of a cli_reply input, played as the fuzz target plays it.
std::string outcomeOf(const std::string& name) {
  std::ifstream file(std::string(VTRX_FUZZ_CORPUS_DIR) + "/cli_reply/" + name, std::ios::binary);
  const std::string input{std::istreambuf_iterator<char>(file), {}};
  EXPECT_FALSE(input.empty()) << name;
  if (input.empty()) {
    return "";
  }
  const int call = (input[0] & 0x7f) % kCliCallCount;
  const bool versionFirst = (input[0] & 0x80) != 0;
  return reply_harness::playEveryWay(
      reply_harness::splitConnections(input.substr(1)),
      [&](auto bytes) { return runCliSession(std::move(bytes), call, versionFirst); });
}

TEST(CorpusOutcome, EachCapturedCallIsAnsweredAfterGetVersionOnTheKeptConnection) {
  EXPECT_EQ("supported; getVersion: supported", outcomeOf("0-getVersion"));
  for (int call = 1; call < kCliCallCount; ++call) {
    const std::string name = std::to_string(call) + "-" + cliCallName(call);
    const std::string outcome = outcomeOf(name);
    EXPECT_EQ(0u, outcome.rfind("supported; " + std::string(cliCallName(call)) + ": ok ", 0))
        << name << ": " << outcome;
  }
}

// The early reply is delUser's success; the real one, on the next
// connection, says that the user does not exist.
TEST(CorpusOutcome, AReplySentBeforeItsRequestIsNotTheCallsReply) {
  EXPECT_EQ("supported; delUser: ok -1 'user 'demo2' does not exist' ",
            outcomeOf("fault-reply-before-request"));
  EXPECT_EQ("supported; delUser: ok -1 '' ", outcomeOf("2-delUser"));
}

// A reply that is no Thrift message, or the server's exception, answers
// getVersion's successor with no outcome: the call failed, for what the
// reply is.
TEST(CorpusOutcome, RepliesThatAreNoResultFailTheCallForWhatTheyAre) {
  const std::string failed = "supported; delUser: failed -1 'unset' (";
  const std::string reply = "the reply of server 'server.example:8443' ";
  const struct {
    const char* input;
    std::string outcome;
  } cases[] = {
      {"fault-html-page", failed + reply + "is not a Thrift message: Content-Type text/html)"},
      {"fault-json-body",
       failed + reply + "is not a Thrift message: Content-Type application/json)"},
      {"fault-empty-body", failed + reply + "is empty)"},
      {"fault-server-exception-missing-result",
       failed + "server 'server.example:8443' answered with an error: backend says no)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome, outcomeOf(c.input)) << c.input;
  }
}

}  // namespace
