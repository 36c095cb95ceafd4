#include "cli/program_frame.h"

#include <exception>
#include <iostream>

#include <thrift/TOutput.h>

#include "cli/cli_token.h"
#include "common/broken_pipe.h"
#include "common/peer_verification_options.h"
#include "common/program_version.h"
#include "common/silent_output.h"
#include "common/standard_output.h"

namespace po = boost::program_options;

namespace {

// Written before connecting when --token is given and VTRX_TOKEN, set to
// another token, is used instead.
const char* const kTokenOptionIgnored =
    "WARNING: VTRX_TOKEN is used instead of --token";

// What a user can do about a server whose certificate has no trusted issuer.
const char* const kTrustOptions = "--cafile FILE or VTRX_CAFILE";

// Writes message, or what TLS said when that is why the connection failed.
void reportFailure(const CLIServiceConnection& connection, const CliToken& token,
                   const char* trustOptions, const std::string& message) {
  const TlsRefusal refusal{connection.peerVerificationFailure(), connection.handshakeFailure()};
  std::cerr << connectionFailureMessage(token.server, token.port, refusal, trustOptions, message)
            << std::endl;
}

// The value of option on the command line, when given there.
std::optional<std::string> commandLineValue(const po::parsed_options& commandLine,
                                            const std::string& option) {
  for (const po::option& given : commandLine.options) {
    if (given.string_key == option && !given.value.empty()) {
      return given.value.front();
    }
  }
  return std::nullopt;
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
    // The option parser keeps the first value stored for an option: the
    // token of the environment wins over --token, and --cafile over
    // VTRX_CAFILE.
    po::store(po::parse_environment(options_, mapTokenEnvironmentName), values_);
    const po::parsed_options commandLine =
        po::command_line_parser(argc, argv).options(options_).positional(positionals_).run();
    const std::optional<std::string> tokenOption = commandLineValue(commandLine, "token");
    tokenOptionIgnored_ = tokenOption && values_.count("token") &&
                          values_["token"].as<std::string>() != *tokenOption;
    po::store(commandLine, values_);
    po::store(po::parse_environment(options_, mapCafileEnvironmentName), values_);
    if (values_["help"].as<bool>()) {
      printUsage();
      return finishStandardOutput(0);
    }
    if (values_["version"].as<bool>()) {
      printVersionLine(std::cout, program_.name);
      return finishStandardOutput(0);
    }
    po::notify(values_);
    token_ = values_["token"].as<std::string>();
    verification_ = peerVerificationFrom(values_);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl << std::endl;
    printUsage();
    return finishStandardOutput(1);
  } catch (...) {
    std::cerr << "Unknown exception caught!" << std::endl;
    printOptionTable();
    return finishStandardOutput(1);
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
  flushStandardOutput();
  return false;
}

std::unique_ptr<CLIServiceConnection> CliProgramFrame::connect() {
  if (tokenOptionIgnored_) {
    std::cerr << kTokenOptionIgnored << std::endl;
  }
  std::optional<CliToken> token = decodeCliToken(token_, std::cerr);
  if (!token) {
    return nullptr;
  }
  if (!verification_.verify) {
    std::cerr << kInsecureWarning << std::endl;
  }
  auto connection = std::make_unique<CLIServiceConnection>(std::move(token->session));
  // Opening only connects: the trusted certificates can fail to load here,
  // the server's certificate and the handshake only with the first call.
  if (!connection->connect(token->server, token->port, verification_)) {
    reportFailure(*connection, *token, nullptr,
                  "connection to server '" + token->server + ":" + std::to_string(token->port) +
                      "' failed!");
    return nullptr;
  }
  if (!connection->supportsLinuxUserManagement()) {
    reportFailure(*connection, *token, kTrustOptions,
                  "linux user management cli is not supported by the server");
    return nullptr;
  }
  return connection;
}
