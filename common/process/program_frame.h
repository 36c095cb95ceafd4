// The frame that all nine programs share around their own work: the line
// and status of a program whose memory ran out, closed standard
// descriptors put on /dev/null (standard_descriptors.h), silenced
// Thrift diagnostics, SIGPIPE ignored, the option table's common entries,
// the command line (and the environment, for a program that reads it), help,
// version, option errors, the certificate options, and the messages for a
// server that names none or could not be reached, with their exit statuses.
// Each line on standard error goes out through printErrorLine
// (error_line.h).
// A program's main holds only its own options, usage examples and
// operation:
//
//   int main(int argc, char* argv[]) {
//     ProgramFrame frame({"VTRXtool", "Usage: VTRXtool [options] <server>", {"VTRXtool srv"}});
//     std::string server;
//     frame.options().add_options()
//         ("server,s", po::value(&server)->required(), "server to connect to");
//     frame.positionals().add("server", 1);
//     if (const auto status = frame.parseOptions(argc, argv)) return *status;
//     SomeServiceConnection connection;
//     if (!frame.reachServer(connection, server, 443,
//                            [&] { return connection.isSupported(); }, "not supported"))
//       return 1;
//     // the program's calls through connection, its output and exit status
//   }
//
// The option table starts with "help,h" and "version,v"; the program's own
// options follow; "cafile" and "insecure" (how the server's certificate is
// checked) come last. An option every program takes is added here, once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "common/thrift_http/service_connection.h"
#include "common/tls/peer_verification.h"

// What a program tells the frame about itself.
struct ProgramTexts {
  // The name in the version line, e.g. "VTRXuserList".
  std::string name;
  // The first line of the usage text, e.g. "Usage: VTRXuserList [options]".
  std::string usageLine;
  // The lines after "Examples:" and an empty line.
  std::vector<std::string> examples;
};

// The options a program also takes from the environment: each reader maps a
// variable's name to the option it gives, or to "" for a variable that gives
// none. A program without readers reads no environment.
struct EnvironmentOptions {
  using NameMapper = std::function<std::string(const std::string&)>;
  // Read before the command line: its values win over the command line's.
  NameMapper readFirst;
  // Read after the command line: the command line's values win over its.
  NameMapper readLast;
};

class ProgramFrame {
 public:
  // Makes a failed allocation end the program with "out of memory!"
  // (out_of_memory.h), puts /dev/null in place of each closed standard
  // descriptor, drops the Thrift library's diagnostics, ignores SIGPIPE and
  // starts the option table with help and version. Construct it first in
  // main. When /dev/null cannot be put in place of a closed one, the program
  // ends here with status 1 after the line that says so
  // (unmendedDescriptorLine in failure_words.h) on standard error.
  explicit ProgramFrame(ProgramTexts program, EnvironmentOptions environment = {});
  // Options may be bound to the frame's own members: it stays where it is.
  ProgramFrame(const ProgramFrame&) = delete;
  ProgramFrame& operator=(const ProgramFrame&) = delete;

  // The option table, for the program to add its own options to.
  boost::program_options::options_description& options() { return options_; }
  // The positional arguments; without any, a positional word is an error.
  boost::program_options::positional_options_description& positionals() { return positionals_; }

  // Appends the certificate options, then reads the environment read first,
  // the command line and the environment read last (call it once, after the
  // program's options are declared). Returns the exit status when the program
  // ends here:
  //   0 after help (the usage text; help wins over version) or version (the
  //     version line), both answered before required options are checked;
  //   1 after an option error: its message, a newline and an empty line on
  //     standard error, the usage text on standard output; for a failure
  //     without a message "Unknown exception caught!" and the option table.
  // Option values bound to variables, and their notifiers, are set inside the
  // guarded block: a notifier that throws makes an option error.
  // When the usage text or version line could not be written, the status is
  // 1 (or the program ends by SIGPIPE; see flushStandardOutput).
  // Returns nothing when the program goes on; values() then holds every
  // option, required ones included.
  std::optional<int> parseOptions(int argc, const char* const argv[]);

  const boost::program_options::variables_map& values() const { return values_; }

  // The value option was given on the command line when the environment
  // read first gave it another value, which won; nothing otherwise.
  std::optional<std::string> ignoredCommandLineValue(const std::string& option) const {
    const auto ignored = ignoredOnCommandLine_.find(option);
    if (ignored == ignoredOnCommandLine_.end()) {
      return std::nullopt;
    }
    return ignored->second;
  }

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

  // Connects connection to server:port, checking the server's certificate as
  // the certificate options say, and makes its first call, isSupported(),
  // the capability check that carries the TLS handshake.
  // Returns false, when the program must end with status 1, after the one
  // line that says why on standard error: unreachedLine's
  // (failure_words.h), built on unsupportedMessage, with kCafileTrustOptions,
  // the CA file and a missing SSL_CERT_FILE as the advice on trusting an
  // issuer.
  // It first writes kInsecureWarning on standard error with --insecure.
  // A server written as the unspecified address (isUnspecifiedAddress in
  // numeric_address.h) is refused before that warning and any connection,
  // with or without --insecure, in the line of unspecifiedServerLine.
  // Then, before any connection, the trusted certificates are loaded
  // (unless --insecure), once for every connection of the program: the CA
  // file of --cafile or VTRX_CAFILE, else the system store's (loadCaFile);
  // a file whose certificates cannot be loaded, or an empty --cafile,
  // returns false after the one line of caFileLine (failure_words.h). An
  // empty VTRX_CAFILE is as unset. So what needs no file (an option, a
  // token, the server's name) is refused before any file is read, and a
  // file that cannot serve before any prompt and any server.
  bool reachServer(ServiceConnection& connection, const std::string& server, uint16_t port,
                   const std::function<bool()>& isSupported, const std::string& unsupportedMessage);

 private:
  void warnWhenInsecure() const;

  ProgramTexts program_;
  EnvironmentOptions environment_;
  boost::program_options::options_description options_;
  boost::program_options::positional_options_description positionals_;
  boost::program_options::variables_map values_;
  std::map<std::string, std::string> ignoredOnCommandLine_;
  PeerVerification verification_;
  // Whether the CA file was named by --cafile rather than the environment.
  bool caFileFromCommandLine_ = false;
};
