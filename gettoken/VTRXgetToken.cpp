// VTRXgetToken: logs an administrator on to a Vantorix server's admin
// service and prints the session token for the other VTRX programs.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include <boost/program_options.hpp>
#include <thrift/TOutput.h>

#include "common/broken_pipe.h"
#include "common/hidden_input.h"
#include "common/peer_verification.h"
#include "common/peer_verification_options.h"
#include "common/program_version.h"
#include "common/silent_output.h"
#include "common/standard_output.h"
#include "gettoken/admin_service_connection.h"
#include "gettoken/port_option.h"
#include "gettoken/session_token.h"
#include "gettoken/user_name.h"

namespace po = boost::program_options;

namespace {

struct Settings {
  std::string server;
  uint16_t port = 443;
  std::string userName;
  std::string password;
  bool tokenOnly = false;
  PeerVerification verification;
};

po::options_description buildOptions() {
  po::options_description options("");
  options.add_options()
      ("help,h", po::bool_switch()->default_value(false), "print help")
      ("version,v", po::bool_switch()->default_value(false), "print version")
      ("server,s", po::value<std::string>()->required(), "Vantorix server to connect to")
      ("port,o", po::value<int>()->default_value(443), "specify the port of Vantorix")
      ("username,u", po::value<std::string>()->required(), "username with domain (DOMAIN\\USER)")
      ("password,p", po::value<std::string>(), "password (optional)")
      ("token-only,t", "prints only the token");
  addPeerVerificationOptions(options);
  return options;
}

po::positional_options_description buildPositional() {
  po::positional_options_description positional;
  positional.add("server", 1);
  positional.add("username", 1);
  positional.add("password", 1);
  return positional;
}

void printUsage(const po::options_description& options) {
  std::cout << "Usage: VTRXgetToken [options] <server> <username> <password>" << std::endl;
  std::cout << options << std::endl;
  std::cout << "Examples:" << std::endl;
  std::cout << std::endl;
  std::cout << "VTRXgetToken myserver demo1" << std::endl;
  std::cout << "VTRXgetToken myserver demo1 quietcloak" << std::endl;
  std::cout << "VTRXgetToken -o 443 -s myserver -u demo1 -p quietcloak -t" << std::endl;
}

// What a user can do about a server whose certificate has no trusted issuer
// (this program reads no environment variable).
const char* const kTrustOptions = "--cafile FILE";

// A failed connect or capability check: its own message, or what TLS said
// when that is why the server was refused. Opening only connects: the
// trusted certificates can fail to load there, the server's certificate and
// the handshake only with the first call.
void reportFailure(const AdminServiceConnection& connection, const Settings& settings,
                   const char* trustOptions, const std::string& message) {
  const TlsRefusal refusal{connection.peerVerificationFailure(), connection.handshakeFailure()};
  std::cerr << connectionFailureMessage(settings.server, settings.port, refusal, trustOptions,
                                        message)
            << std::endl;
}

void printToken(const std::string& token, bool tokenOnly) {
  if (tokenOnly) {
    std::cout << token << std::flush;
    return;
  }
  std::cout << "Your Token: " << token << std::endl;
  std::cout << std::endl;
  std::cout << "Export token in your environment for other VTRX cli tools:" << std::endl;
  std::cout << std::endl;
  std::cout << "Linux:" << std::endl;
  std::cout << "export VTRX_TOKEN=" << token << std::endl;
  std::cout << std::endl;
  std::cout << "Windows:" << std::endl;
  std::cout << "set VTRX_TOKEN=" << token << std::endl;
}

// Fills settings from the command line. Returns the exit status when the
// program ends here: 0 after help or version, 1 after an option error
// (its message and an empty line on standard error, the usage text on
// standard output).
std::optional<int> readCommandLine(int argc, char* argv[], Settings& settings) {
  const po::options_description options = buildOptions();
  const po::positional_options_description positional = buildPositional();
  try {
    po::variables_map vm;
    po::store(
        po::command_line_parser(argc, argv).options(options).positional(positional).run(), vm);
    if (vm["help"].as<bool>()) {
      printUsage(options);
      return finishStandardOutput(0);
    }
    if (vm["version"].as<bool>()) {
      printVersionLine(std::cout, "VTRXgetToken");
      return finishStandardOutput(0);
    }
    po::notify(vm);
    settings.port = checkedPort(vm["port"].as<int>());
    settings.server = vm["server"].as<std::string>();
    settings.userName = vm["username"].as<std::string>();
    if (vm.count("password")) {
      settings.password = vm["password"].as<std::string>();
    }
    settings.tokenOnly = vm.count("token-only") > 0;
    settings.verification = peerVerificationFrom(vm);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl << std::endl;
    printUsage(options);
    return finishStandardOutput(1);
  } catch (...) {
    std::cerr << "Unknown exception caught!" << std::endl;
    std::cout << options << std::endl;
    return finishStandardOutput(1);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
  ignoreBrokenPipe();

  Settings settings;
  if (const std::optional<int> status = readCommandLine(argc, argv, settings)) {
    return *status;
  }

  if (!fitsInSessionToken(settings.server)) {
    std::cerr << "server name '" << settings.server
              << "' contains ':' and cannot be carried in a token: give the host name alone"
                 " and the port with -o"
              << std::endl;
    return 1;
  }

  if (!settings.verification.verify) {
    std::cerr << kInsecureWarning << std::endl;
  }
  AdminServiceConnection connection;
  if (!connection.connect(settings.server, settings.port, settings.verification)) {
    reportFailure(connection, settings, nullptr,
                  "connection to server '" + settings.server + ":" +
                      std::to_string(settings.port) + "' failed!");
    return 1;
  }
  if (!connection.isCliSupported()) {
    reportFailure(connection, settings, kTrustOptions, "cli is not supported by the server");
    return 1;
  }

  if (settings.password.empty()) {
    // With --token-only standard output carries the token alone.
    std::ostream& prompt = settings.tokenOnly ? std::cerr : std::cout;
    std::optional<std::string> typed = promptHiddenLine(prompt, "Password:");
    if (!typed) {
      std::cerr << kPasswordInputEndedMessage << std::endl;
      return 1;
    }
    settings.password = *typed;
  }

  const DomainUser account = splitUserName(settings.userName);
  std::string session;
  if (!connection.logon(account.user, account.domain, settings.password, session)) {
    return 1;
  }
  if (!fitsInSessionToken(session)) {
    std::cerr << "the session string of the server contains ':' and cannot be carried in a token"
              << std::endl;
    return 1;
  }

  printToken(buildSessionToken(settings.server, settings.port, session), settings.tokenOnly);
  return finishStandardOutput(0);
}
