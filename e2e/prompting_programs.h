// The programs that prompt for a password after their capability call, as
// a user runs them against a server seeded with the demonstration users and
// the administrator CORP\boss (password quietcloak): what each is given and
// types, the calls it makes, and what it prints when they succeed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct PromptingProgram {
  std::string program;
  std::vector<std::string> arguments;  // after VTRXgetToken's reach options
  std::string input;
  std::string version;  // the capability call
  std::string method;   // the call after the prompt
  std::string out;      // "TOKEN" stands for the token VTRXgetToken prints
  std::string err;
};

const std::vector<PromptingProgram>& promptingPrograms();

inline void PrintTo(const PromptingProgram& prompting, std::ostream* out) {
  *out << prompting.program;
}

}  // namespace e2e
