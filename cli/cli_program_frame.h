// The frame that the eight CLI programs share around their own work: the
// frame of every program (common/process/program_frame.h) with the session token
// added, and the connection to the CLI service with its capability check.
// A program's main holds only its own options, usage examples and operation:
//
//   int main(int argc, char* argv[]) {
//     CliProgramFrame frame({"VTRXdelUser", "Usage: VTRXdelUser [options] <username>",
//                            {"VTRXdelUser demo1"}});
//     std::string userName;
//     frame.options().add_options()
//         ("username,u", po::value(&userName)->required(), "username without domain");
//     frame.positionals().add("username", 1);
//     if (const auto status = frame.parseOptions(argc, argv)) return *status;
//     // checks of the program's own that need no server go here
//     const auto connection = frame.connect();
//     if (!connection) return 1;
//     // the one call through *connection, its output and exit status
//   }
//
// The option table starts with "help,h", "version,v" and "token,t"; the
// program's own options follow; "cafile" and "insecure" come last.
// VTRX_TOKEN is read before the command line, so it wins over --token, even
// when it is empty; VTRX_CAFILE is read after it, so --cafile wins over
// VTRX_CAFILE.
#pragma once

#include <memory>

#include "cli/cli_service_connection.h"
#include "common/process/program_frame.h"

class CliProgramFrame : public ProgramFrame {
 public:
  // The frame of every program, with the token option after help and
  // version, and VTRX_TOKEN and VTRX_CAFILE read from the environment.
  explicit CliProgramFrame(ProgramTexts program);

  // Decodes the token, connects to its server and checks the capability.
  // Returns the connection, ready for the program's one call, or null after
  // the failure's message on standard error, when the program must end with
  // status 1: the token's decoding message (see decodeCliToken), or the
  // line of reachServer (a file of trusted certificates that cannot serve
  // among them: it is read only once the token is decoded), built on the
  // CLI programs' line for a server without the capability.
  // It first writes a one-line warning on standard error when VTRX_TOKEN
  // was used although --token gave another token (ignoredTokenOptionWarning:
  // the server of each token, or that VTRX_TOKEN is empty).
  std::unique_ptr<CLIServiceConnection> connect();

 private:
  std::string token_;
};
