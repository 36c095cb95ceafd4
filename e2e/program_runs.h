// The nine programs as the end-to-end tests run them, in one table keyed by
// program: against a server seeded with the demonstration users (groups
// Users and Admins; users demo1 in both, demo2 in Users, guest disabled in
// none) and the administrator CORP\boss (password quietcloak), each run with
// its arguments, the calls it makes and what it prints, every line written
// out whole. A line holds "{why}" where the cause of a failed call goes,
// "{message}" where the server's message goes and "{token}" where the token
// goes (see filled). A line that no test asks of a run may be left empty.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testserver/user_database.h"

namespace e2e {

// One run of a program. Every member has a default, so that a row of the
// table names only what it states.
struct ProgramRun {
  std::string label = {};  // names the run in test names
  std::string program = {};
  // Its arguments. VTRXgetToken's come after what makes it reach a server
  // (--cafile, -o and the host), which ServerTest::reaching puts before.
  std::vector<std::string> arguments = {};
  std::string input = {};  // what the user types at its password prompts
  // Its password prompts, one per line of input, each as it is printed with
  // the line end that follows the unechoed answer; on standard error when
  // promptsOnError, else on standard output.
  std::vector<std::string> prompts = {};
  bool promptsOnError = false;
  std::string version = {};  // the Thrift message name of its capability call
  std::string method = {};   // the Thrift message name of its own call

  // Standard error when the capability call said that the server lacks
  // support, and when the server answered it with a status of its own.
  std::string unsupported = {};
  std::string unsupportedAnswered = {};

  std::string out = {};  // standard output when its call succeeded
  std::string err = {};  // standard error then
  // Standard error when the server refused its call, with its message.
  std::string refused = {};
  // Standard output when its call failed.
  std::string outFailed = {};
  // Standard error when its call got no reply: once the request may have
  // reached the server; after the server refused the session; when none of
  // the request was sent.
  std::string failed = {};
  std::string failedUnchanged = {};
  std::string failedUnsent = {};

  // Of a command that changes the database: the database after its call
  // succeeded, the arguments the call carried after authToken, and
  // arguments that the real database refuses.
  std::function<bool(const testserver::UserDatabase&)> done = {};
  std::vector<std::pair<std::string, std::string>> sent = {};
  std::vector<std::string> refusedArguments = {};
};

// What `VTRXuserList -u demo1` prints of the demonstration database: the
// detailed view of user demo1.
extern const char* const kDemo1Detailed;

// Every run of the table, by program.
const std::vector<ProgramRun>& programRuns();

// The first run of each of the nine programs: one without a prompt.
std::vector<ProgramRun> onePerProgram();
// The runs of the CLI programs that make each of the twelve calls of the CLI
// connection, the first run of each call.
std::vector<ProgramRun> eachCliCall();
// The runs of the seven commands: each change they make to the database.
std::vector<ProgramRun> eachChange();
// The runs that prompt for a password after their capability call.
std::vector<ProgramRun> promptedRuns();

// line with each hole (as "{why}") replaced by text.
std::string filled(std::string line, const std::string& hole, const std::string& text);

inline void PrintTo(const ProgramRun& run, std::ostream* out) {
  *out << run.label;
}

}  // namespace e2e
