#include "cli/program_frame.h"

#include <exception>
#include <iostream>

#include <thrift/TOutput.h>

#include "cli/cli_token.h"
#include "common/broken_pipe.h"
#include "common/peer_verification_options.h"
#include "common/program_version.h"
#include "common/silent_output.h"

namespace po = boost::program_options;

namespace {

// Writes message, or the certificate verification message when that is why
// the connection failed.
void reportFailure(const CLIServiceConnection& connection, const CliToken& token,
                   const std::string& message) {
  std::cerr << connectionFailureMessage(token.server, token.port,
                                        connection.peerVerificationFailure(), message)
            << std::endl;
}

}  // namespace

CliProgramFrame::CliProgramFrame(CliProgram program)
    : program_(std::move(program)), options_("") {
  apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
  ignoreBrokenPipe();
  options_.add_options()
      ("help,h", po::bool_switch()->default_value(false), "print help")
      ("version,v", po::bool_switch()->default_value(false), "print version")
      ("token,t", po::value<std::string>()->required(),
       "Vantorix cli token (use VTRXgetToken to create a token)");
}

std::optional<int> CliProgramFrame::parseOptions(int argc, const char* const argv[]) {
  addPeerVerificationOptions(options_);
  try {
    po::store(po::parse_environment(options_, mapTokenEnvironmentName), values_);
    po::store(po::command_line_parser(argc, argv).options(options_).positional(positionals_).run(),
              values_);
    if (values_["help"].as<bool>()) {
      printUsage();
      return 0;
    }
    if (values_["version"].as<bool>()) {
      printVersionLine(std::cout, program_.name);
      return 0;
    }
    po::notify(values_);
    token_ = values_["token"].as<std::string>();
    verification_ = peerVerificationFrom(values_);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl << std::endl;
    printUsage();
    return 1;
  } catch (...) {
    std::cerr << "Unknown exception caught!" << std::endl;
    printOptionTable();
    return 1;
  }
  return std::nullopt;
}

void CliProgramFrame::printUsage() const {
  std::cout << program_.usageLine << std::endl;
  std::cout << options_ << std::endl;
  std::cout << "Examples:" << std::endl;
  std::cout << std::endl;
  for (const std::string& example : program_.examples) {
    std::cout << example << std::endl;
  }
}

void CliProgramFrame::printOptionTable() const {
  std::cout << options_ << std::endl;
}

bool CliProgramFrame::exactlyOneSwitch(bool first, bool second, const std::string& neitherMessage,
                                       const std::string& bothMessage) const {
  if (first != second) {
    return true;
  }
  std::cerr << (first ? bothMessage : neitherMessage) << std::endl;
  printOptionTable();
  return false;
}

std::unique_ptr<CLIServiceConnection> CliProgramFrame::connect() {
  std::optional<CliToken> token = decodeCliToken(token_, std::cerr);
  if (!token) {
    return nullptr;
  }
  if (!verification_.verify) {
    std::cerr << kInsecureWarning << std::endl;
  }
  auto connection = std::make_unique<CLIServiceConnection>(std::move(token->session));
  if (!connection->connect(token->server, token->port, verification_)) {
    reportFailure(*connection, *token,
                  "connection to server '" + token->server + ":" + std::to_string(token->port) +
                      "' failed!");
    return nullptr;
  }
  if (!connection->supportsLinuxUserManagement()) {
    reportFailure(*connection, *token, "linux user management cli is not supported by the server");
    return nullptr;
  }
  return connection;
}
