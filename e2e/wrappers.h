// The twelve call wrappers of the CLI connection, each through the program
// that calls it against a server seeded with the demonstration users: what
// it runs, the call it makes and the line it writes when that call fails,
// with why.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct Wrapper {
  std::string label;
  std::string program;
  std::vector<std::string> arguments;
  std::string method;  // the Thrift message name of its call
  // The program's line when the call failed: of a listing, up to the
  // message slot ("error while getting all users. Error was: '"); of a
  // command, the whole line ("add user failed!").
  std::string failed;
  bool listing;
  // What a command names to check whether its change was made ("" for
  // none, as for a password).
  std::string checkWith;

  // What became of the change once the request may have reached the server.
  std::string mayHaveBeenMade() const;
};

const std::vector<Wrapper>& wrappers();

inline void PrintTo(const Wrapper& wrapper, std::ostream* out) {
  *out << wrapper.label;
}

}  // namespace e2e
