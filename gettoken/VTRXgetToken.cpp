// VTRXgetToken: logs an administrator on to a Vantorix server's admin
// service and prints the session token for the other VTRX programs.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include <boost/program_options.hpp>

#include "cli/password_prompt.h"
#include "common/process/error_line.h"
#include "common/process/failure_words.h"
#include "common/process/program_frame.h"
#include "common/process/standard_output.h"
#include "common/session/session_token.h"
#include "common/tls/numeric_address.h"
#include "common/tls/peer_verification_options.h"
#include "gettoken/admin_service_connection.h"
#include "gettoken/port_option.h"
#include "gettoken/user_name.h"

namespace po = boost::program_options;

namespace {

// What the command line asks for: whom to log on, where.
struct LogonRequest {
  // Texts not given on the command line stay empty.
  std::string server;
  std::string userName;
  std::string password;
  uint16_t port = 443;
  bool tokenOnly = false;
};

// The program's own options, bound to request, and its positionals.
void addLogonOptions(ProgramFrame& frame, LogonRequest& request) {
  // clang-format off
  frame.options().add_options()
      ("server,s", po::value(&request.server)->required(), "Vantorix server to connect to")
      ("port,o",
       po::value<int>()->default_value(443)->notifier([&request](int value) {
         request.port = checkedPort(value);
       }),
       "specify the port of Vantorix")
      ("username,u", po::value(&request.userName)->required(), "username with domain (DOMAIN\\USER)")
      ("password,p", po::value(&request.password), "password (optional)")
      ("token-only,t", "prints only the token");
  // clang-format on
  frame.positionals().add("server", 1).add("username", 1).add("password", 1);
}

// Whether a token can carry server; the line that says why not otherwise.
bool serverFitsInToken(const std::string& server) {
  if (fitsInSessionToken(server)) {
    return true;
  }
  // An IPv6 address is the host alone, and has no form without ':'.
  printErrorLine(serverNotInTokenLine(server, isIpv6Address(server)));
  return false;
}

// The password of request, asked for when the command line gave none; false
// after the line that says why none was read.
bool havePassword(LogonRequest& request) {
  if (!request.password.empty()) {
    return true;
  }
  // With --token-only standard output carries the token alone.
  std::ostream& prompt = request.tokenOnly ? std::cerr : std::cout;
  LineRead typed = promptPasswordLine(prompt, "Password:");
  if (!typed.isLine()) {
    printErrorLine(noPasswordLine(typed));
    return false;
  }
  request.password = std::move(typed.text);
  return true;
}

// Logs the user of request on through connection: the session string, one
// that a token can carry; nothing after the line that says why not.
std::optional<std::string> logOn(AdminServiceConnection& connection, const LogonRequest& request) {
  const DomainUser account = splitUserName(request.userName);
  std::string session;
  if (!connection.logon(account.user, account.domain, request.password, session)) {
    printErrorLine(failedLogonLine(connection.lastFailure(),
                                   "user has no admin rights or username or password is wrong"));
    return std::nullopt;
  }
  if (!fitsInSessionToken(session)) {
    printErrorLine(kSessionNotInToken);
    return std::nullopt;
  }
  return session;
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

}  // namespace

int main(int argc, char* argv[]) {
  // Of the environment this program reads VTRX_CAFILE alone (after the
  // command line, so --cafile wins), as the CLI programs do; never VTRX_TOKEN.
  ProgramFrame frame({"VTRXgetToken",
                      "Usage: VTRXgetToken [options] <server> <username> <password>",
                      {"VTRXgetToken myserver demo1", "VTRXgetToken myserver demo1 quietcloak",
                       "VTRXgetToken -o 443 -s myserver -u demo1 -p quietcloak -t"}},
                     {nullptr, mapCafileEnvironmentName});
  LogonRequest request;
  addLogonOptions(frame, request);
  if (const auto status = frame.parseOptions(argc, argv)) {
    return *status;
  }
  request.tokenOnly = frame.values().count("token-only") > 0;
  if (!serverFitsInToken(request.server)) {
    return 1;
  }
  AdminServiceConnection connection;
  if (!frame.reachServer(
          connection, request.server, request.port,
          [&connection] { return connection.isCliSupported(); },
          "cli is not supported by the server")) {
    return 1;
  }
  if (!havePassword(request)) {
    return 1;
  }
  const std::optional<std::string> session = logOn(connection, request);
  if (!session) {
    return 1;
  }
  printToken(buildSessionToken(request.server, request.port, *session), request.tokenOnly);
  return finishStandardOutput(0);
}
