// VTRXgetToken: logs an administrator on to a Vantorix server's admin
// service and prints the session token for the other VTRX programs.
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>

#include <boost/program_options.hpp>

#include "cli/password_prompt.h"
#include "common/process/failure_words.h"
#include "common/process/program_frame.h"
#include "common/process/shown_text.h"
#include "common/process/standard_output.h"
#include "common/session/session_token.h"
#include "common/tls/numeric_address.h"
#include "common/tls/peer_verification_options.h"
#include "gettoken/admin_service_connection.h"
#include "gettoken/port_option.h"
#include "gettoken/user_name.h"

namespace po = boost::program_options;

namespace {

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

}  // namespace

int main(int argc, char* argv[]) {
  // Of the environment this program reads VTRX_CAFILE alone (after the
  // command line, so --cafile wins), as the CLI programs do; never VTRX_TOKEN.
  ProgramFrame frame({"VTRXgetToken",
                      "Usage: VTRXgetToken [options] <server> <username> <password>",
                      {"VTRXgetToken myserver demo1", "VTRXgetToken myserver demo1 quietcloak",
                       "VTRXgetToken -o 443 -s myserver -u demo1 -p quietcloak -t"}},
                     {nullptr, mapCafileEnvironmentName, kCafileTrustOptions});
  // Texts not given on the command line stay empty.
  std::string server, userName, password;
  uint16_t port = 443;
  // clang-format off
  frame.options().add_options()
      ("server,s", po::value(&server)->required(), "Vantorix server to connect to")
      ("port,o",
       po::value<int>()->default_value(443)->notifier([&port](int value) {
         port = checkedPort(value);
       }),
       "specify the port of Vantorix")
      ("username,u", po::value(&userName)->required(), "username with domain (DOMAIN\\USER)")
      ("password,p", po::value(&password), "password (optional)")
      ("token-only,t", "prints only the token");
  // clang-format on
  frame.positionals().add("server", 1).add("username", 1).add("password", 1);
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }
  const bool tokenOnly = frame.values().count("token-only") > 0;

  if (!fitsInSessionToken(server)) {
    // An IPv6 address is the host alone, and has no form without ':'.
    std::cerr << "server name '" << shownOnStandardError(server)
              << (isIpv6Address(server)
                      ? "' is an IPv6 address and cannot be carried in a token: give a host name"
                        " that resolves to it"
                      : "' contains ':' and cannot be carried in a token: give the host name alone"
                        " and the port with -o")
              << std::endl;
    return 1;
  }

  AdminServiceConnection connection;
  if (!frame.reachServer(
          connection, server, port, [&connection] { return connection.isCliSupported(); },
          "cli is not supported by the server")) {
    return 1;
  }

  if (password.empty()) {
    // With --token-only standard output carries the token alone.
    std::ostream& prompt = tokenOnly ? std::cerr : std::cout;
    LineRead typed = promptPasswordLine(prompt, "Password:");
    if (!typed.isLine()) {
      std::cerr << noPasswordLine(typed) << std::endl;
      return 1;
    }
    password = std::move(typed.text);
  }

  const DomainUser account = splitUserName(userName);
  std::string session;
  if (!connection.logon(account.user, account.domain, password, session)) {
    std::cerr << shownOnStandardError(
                     failedLogonLine(connection.lastFailure(),
                                     "user has no admin rights or username or password is wrong"))
              << std::endl;
    return 1;
  }
  if (!fitsInSessionToken(session)) {
    std::cerr << "the session string of the server contains ':' and cannot be carried in a token"
              << std::endl;
    return 1;
  }

  printToken(buildSessionToken(server, port, session), tokenOnly);
  return finishStandardOutput(0);
}
