// The frame that the eight CLI programs share around their own work:
// silenced Thrift diagnostics, SIGPIPE ignored, the option table's common
// entries, the environment and the command line, help, version, option
// errors, the session token, the connection and the capability check, with
// their messages and exit statuses. A program's main holds only its own
// options, usage examples and operation:
//
//   int main(int argc, char* argv[]) {
//     CliProgramFrame frame({"VTRXdelUser", "Usage: VTRXdelUser [options] <username>",
//                            {"VTRXdelUser demo1"}});
//     frame.options().add_options()
//         ("username,u", po::value<std::string>()->required(), "username without domain");
//     frame.positionals().add("username", 1);
//     if (const auto status = frame.parseOptions(argc, argv)) return *status;
//     const std::string userName = frame.values()["username"].as<std::string>();
//     // checks of the program's own that need no server go here
//     const auto connection = frame.connect();
//     if (!connection) return 1;
//     // the one call through *connection, its output and exit status
//   }
//
// The option table starts with "help,h", "version,v" and "token,t"; the
// program's own options follow; "cafile" and "insecure" (how the server's
// certificate is checked) come last. VTRX_TOKEN is read before the command
// line, so it wins over --token, even when it is empty; VTRX_CAFILE is read
// after it, so --cafile wins over VTRX_CAFILE.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "cli/cli_service_connection.h"
#include "common/peer_verification.h"

// What a CLI program tells the frame about itself.
struct CliProgram {
  // The name in the version line, e.g. "VTRXuserList".
  std::string name;
  // The first line of the usage text, e.g. "Usage: VTRXuserList [options]".
  std::string usageLine;
  // The lines after "Examples:" and an empty line.
  std::vector<std::string> examples;
};

class CliProgramFrame {
 public:
  // Drops the Thrift library's diagnostics, ignores SIGPIPE and starts the
  // option table with help, version and token. Construct it first in main.
  explicit CliProgramFrame(CliProgram program);

  // The option table, for the program to add its own options to.
  boost::program_options::options_description& options() { return options_; }
  // The positional arguments; without any, a positional word is an error.
  boost::program_options::positional_options_description& positionals() { return positionals_; }

  // Reads the environment and then the command line (call it once, after
  // the program's options are declared). Returns the exit status
  // when the program ends here:
  //   0 after help (the usage text; help wins over version) or version (the
  //     version line), both answered before required options are checked;
  //   1 after an option error: its message, a newline and an empty line on
  //     standard error, the usage text on standard output; for a failure
  //     without a message "Unknown exception caught!" and the option table.
  // When the usage text or version line could not be written, the status is
  // 1 (or the program ends by SIGPIPE; see flushStandardOutput).
  // Returns nothing when the program goes on; values() then holds every
  // option, required ones included.
  std::optional<int> parseOptions(int argc, const char* const argv[]);

  const boost::program_options::variables_map& values() const { return values_; }

  // The usage text: usage line, option table and a newline, "Examples:", an
  // empty line and the examples; on standard output, each line flushed.
  void printUsage() const;
  // The option table alone followed by a newline, on standard output: what a
  // program writes after its own check of the options failed.
  void printOptionTable() const;

  // A program's own check that exactly one of two switches was given (add or
  // delete, lock or unlock). Otherwise writes neitherMessage or bothMessage on
  // standard error and the option table on standard output, and returns
  // false: the program then ends with status 1.
  bool exactlyOneSwitch(bool first, bool second, const std::string& neitherMessage,
                        const std::string& bothMessage) const;

  // Decodes the token, connects to its server and checks the capability.
  // Returns the connection, ready for the program's one call, or null after
  // the failure's message on standard error, when the program must end with
  // status 1:
  //   the token's decoding message (see decodeCliToken);
  //   "connection to server '<server>:<port>' failed!";
  //   "linux user management cli is not supported by the server";
  //   "certificate verification of server '<server>:<port>' failed: <reason>"
  //     in place of either of the two before when the server's certificate
  //     was refused, followed by
  //     " (trust its issuer with --cafile FILE or VTRX_CAFILE)" when its
  //     chain (not its name) was;
  //   "TLS handshake with server '<server>:<port>' failed: <reason>" in place
  //     of the capability message when the handshake failed otherwise.
  // It first writes a one-line warning on standard error when VTRX_TOKEN
  // was used although --token gave another token, and with --insecure.
  std::unique_ptr<CLIServiceConnection> connect();

 private:
  CliProgram program_;
  boost::program_options::options_description options_;
  boost::program_options::positional_options_description positionals_;
  boost::program_options::variables_map values_;
  std::string token_;
  // --token was given, and VTRX_TOKEN with another token won over it.
  bool tokenOptionIgnored_ = false;
  PeerVerification verification_;
};
