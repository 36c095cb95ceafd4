// VTRXtestServer: runs the test server until it is interrupted, for trying
// the programs by hand. Listens only once its users, administrators and
// sessions are in place, then prints its port, the CA file to trust,
// whether it reused the certificate files of its folder or made them, and
// its administrators' names (as VTRXgetToken takes them; their passwords
// are not repeated). A certificate folder it made itself is removed when it
// ends (also by SIGINT, SIGTERM or SIGHUP); one given with --cert-dir is
// left as it is, for the next start to reuse the certificate files there.
// It can lose the reply to chosen calls, to show what the programs say then.
#include <signal.h>

#include <boost/program_options.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <openssl/ssl.h>
#include <thrift/TOutput.h>

#include "common/process/program_version.h"
#include "common/process/silent_output.h"
#include "testserver/call_names.h"
#include "testserver/temporary_folder.h"
#include "testserver/test_server.h"

namespace po = boost::program_options;

namespace {

struct Administrator {
  std::string domain = ".";
  std::string user;
  std::string password;
};

// "DOMAIN\USER:PASSWORD" or "USER:PASSWORD" (domain ".").
Administrator parseAdministrator(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos)
    throw po::error("--admin wants USER:PASSWORD, got '" + text + "'");
  Administrator administrator;
  administrator.user = text.substr(0, colon);
  administrator.password = text.substr(colon + 1);
  auto backslash = administrator.user.find('\\');
  if (backslash != std::string::npos &&
      administrator.user.find('\\', backslash + 1) == std::string::npos) {
    administrator.domain = administrator.user.substr(0, backslash);
    administrator.user = administrator.user.substr(backslash + 1);
  }
  return administrator;
}

// The administrator's user name as VTRXgetToken takes it: USER in the
// default domain, else DOMAIN\USER. The password is never shown.
std::string shownAdministrator(const Administrator& administrator) {
  return administrator.domain == "." ? administrator.user
                                     : administrator.domain + "\\" + administrator.user;
}

// How the server came by its certificate files in `folder`.
std::string certificatesOrigin(const testserver::CertificatesFound& found,
                               const std::string& folder) {
  using Verdict = testserver::CertificatesFound::Verdict;
  switch (found.verdict) {
    case Verdict::Usable:
      return "reused from " + folder;
    case Verdict::Unfit:
      return "made in " + folder + " (those there could not be reused: " + found.whyUnfit + ")";
    case Verdict::None:
      break;
  }
  return "made in " + folder;
}

// The folder as the server names it, in the CA file line above all: a
// relative one from the root, so that the path serves in any folder; one
// given from the root as it is.
std::string absoluteFolder(const std::string& folder) {
  const std::filesystem::path path(folder);
  return path.is_absolute() ? folder : std::filesystem::weakly_canonical(path).string();
}

const char* const kUsageLine = "Usage: VTRXtestServer [options]\n";

// The options, as --help lists them.
po::options_description commandLineOptions() {
  po::options_description options("");
  // clang-format off
  options.add_options()
      ("help,h", "print help")
      ("version,v", "print version")
      ("port,p", po::value<uint16_t>()->default_value(0), "port on 127.0.0.1 (0 picks a free one)")
      ("cert-dir", po::value<std::string>(), "existing folder for the certificate files, kept at the end; those already there are reused when they serve (default: a new temporary folder, removed at the end)")
      ("admin", po::value<std::vector<std::string>>(), "administrator DOMAIN\\USER:PASSWORD or USER:PASSWORD (repeatable; default admin:admin)")
      ("session", po::value<std::vector<std::string>>(), "a session string to accept without logon (repeatable)")
      ("users", po::value<int>()->default_value(0), "also add this many users named user000001 and up")
      ("empty", "start without the demonstration users and groups")
      ("prepared-replies", "answer a repeated query with the bytes of its first reply, until a call may change the database (for benchmarks)")
      ("keepalive-timeout", po::value<long>()->default_value(0), "close a connection kept after a reply once it has waited this many milliseconds for the next request, as a front-end does (0: never)")
      ("require-client-cert", "refuse every client that presents no certificate, in TLS 1.3 (after the client's side of the handshake, with the alert certificate_required), as a server set up for client certificates does")
      ("refuse-at-once", "refuse every client as --require-client-cert does, sooner than a real server can: the alert follows the server's side of the handshake at once, before the client's Finished is read, and the connection is closed unread, so that what the client writes next meets a reset connection (as it often does behind haproxy with verify required)")
      ("lose-reply-to", po::value<std::vector<std::string>>()->value_name("CALL"), ("read each request of this call, then close the connection without a reply and without carrying the call out, as when a connection is lost (repeatable); CALL is one of " + testserver::callNames()).c_str());
  // clang-format on
  return options;
}

// The options given. No positional arguments: a stray word is an error, not
// ignored.
po::variables_map parseCommandLine(int argc, char** argv, const po::options_description& options) {
  po::variables_map values;
  po::store(po::command_line_parser(argc, argv)
                .options(options)
                .positional(po::positional_options_description())
                .run(),
            values);
  po::notify(values);
  return values;
}

// What the options ask of the server.
struct ServerSettings {
  uint16_t port = 0;
  std::optional<std::string> certificateFolder;  // none: a temporary folder
  bool demoUsers = true;
  int numberedUsers = 0;
  bool preparedReplies = false;
  std::chrono::milliseconds keepAliveTimeout{0};
  bool requireClientCertificate = false;
  bool requireClientCertificateAtOnce = false;
  // The message names of the calls whose replies are lost.
  std::vector<std::string> lostReplies;
  std::vector<Administrator> administrators;
  std::vector<std::string> sessions;
};

// The value of `option`, a number that must not be below 0.
template <typename Number>
Number notNegative(const po::variables_map& values, const std::string& option) {
  const Number number = values[option].as<Number>();
  if (number < 0) {
    throw po::error("--" + option + " wants a number of 0 or more, got '" + std::to_string(number) +
                    "'");
  }
  return number;
}

// The message names of the calls whose replies are to be lost.
std::vector<std::string> lostReplies(const po::variables_map& values) {
  std::vector<std::string> messageNames;
  if (!values.count("lose-reply-to"))
    return messageNames;
  for (const auto& call : values["lose-reply-to"].as<std::vector<std::string>>()) {
    const std::optional<std::string> messageName = testserver::messageNameOfCall(call);
    if (!messageName) {
      throw po::error("--lose-reply-to wants one of " + testserver::callNames() + ", got '" + call +
                      "'");
    }
    messageNames.push_back(*messageName);
  }
  return messageNames;
}

// The administrators of --admin; admin:admin when none is given.
std::vector<Administrator> administrators(const po::variables_map& values) {
  std::vector<Administrator> administrators;
  for (const auto& text : values.count("admin") ? values["admin"].as<std::vector<std::string>>()
                                                : std::vector<std::string>{"admin:admin"}) {
    administrators.push_back(parseAdministrator(text));
  }
  return administrators;
}

// The settings of the options given; throws po::error for a value the
// server cannot take.
ServerSettings settingsOf(const po::variables_map& values) {
  ServerSettings settings;
  settings.port = values["port"].as<uint16_t>();
  if (values.count("cert-dir"))
    settings.certificateFolder = values["cert-dir"].as<std::string>();
  settings.demoUsers = !values.count("empty");
  settings.keepAliveTimeout =
      std::chrono::milliseconds(notNegative<long>(values, "keepalive-timeout"));
  settings.numberedUsers = notNegative<int>(values, "users");
  settings.preparedReplies = values.count("prepared-replies") > 0;
  settings.requireClientCertificate = values.count("require-client-cert") > 0;
  settings.requireClientCertificateAtOnce = values.count("refuse-at-once") > 0;
  settings.lostReplies = lostReplies(values);
  settings.administrators = administrators(values);
  if (values.count("session"))
    settings.sessions = values["session"].as<std::vector<std::string>>();
  return settings;
}

// Fills in the server before it listens: its users and groups, how it
// behaves, its administrators and sessions.
void prepare(testserver::TestServer& unopened, const ServerSettings& settings) {
  if (settings.demoUsers)
    unopened.database().seedDemo();
  unopened.database().seedNumberedUsers(settings.numberedUsers);
  unopened.preparedReplies().enable(settings.preparedReplies);
  unopened.closeIdleConnectionsAfter(settings.keepAliveTimeout);
  unopened.demandClientCertificate(settings.requireClientCertificate);
  if (settings.requireClientCertificateAtOnce)
    unopened.alertAtOnce(TLS13_AD_CERTIFICATE_REQUIRED);
  for (const std::string& messageName : settings.lostReplies) {
    unopened.misbehave(messageName, testserver::Misbehaviour::dropConnection());
  }
  for (const Administrator& administrator : settings.administrators) {
    unopened.accounts().addAdministrator(administrator.domain, administrator.user,
                                         administrator.password);
  }
  for (const std::string& session : settings.sessions) {
    unopened.accounts().addSession(session);
  }
}

// Prints where the server listens, the CA file to trust, how it came by
// its certificate files in `certificateFolder`, and its administrators.
void printListening(const testserver::TestServer& server, const std::string& certificateFolder,
                    const std::vector<Administrator>& administrators) {
  std::cout << "VTRXtestServer listening on https://127.0.0.1:" << server.port() << "\n"
            << "port: " << server.port() << "\n"
            << "cafile: " << server.caFile() << "\n"
            << "certificates: " << certificatesOrigin(server.certificatesFound(), certificateFolder)
            << "\n";
  for (const Administrator& administrator : administrators) {
    std::cout << "administrator: " << shownAdministrator(administrator) << "\n";
  }
  std::cout << std::flush;
}

// Blocks SIGINT, SIGTERM and SIGHUP in this thread and in every thread it
// starts afterwards, so that sigwait receives them.
sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

// Runs the server until one of stopSignals comes.
void serveUntilStopped(const ServerSettings& settings, const sigset_t& stopSignals) {
  testserver::TestServer::Options serverOptions;
  serverOptions.port = settings.port;
  // Made after the stop signals are blocked, and outliving the server: the
  // folder goes however the server ends.
  std::optional<testserver::TemporaryFolder> madeFolder;
  if (settings.certificateFolder) {
    serverOptions.certificateDirectory = absoluteFolder(*settings.certificateFolder);
  } else {
    madeFolder.emplace();
    serverOptions.certificateDirectory = madeFolder->path();
  }
  // Filled in before it listens: a client that connects as soon as the
  // port opens finds the users and its session.
  testserver::TestServer server(serverOptions, [&settings](testserver::TestServer& unopened) {
    prepare(unopened, settings);
  });
  printListening(server, serverOptions.certificateDirectory, settings.administrators);
  int received = 0;
  sigwait(&stopSignals, &received);
}

}  // namespace

int main(int argc, char** argv) {
  apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
  const po::options_description options = commandLineOptions();
  ServerSettings settings;
  try {
    const po::variables_map values = parseCommandLine(argc, argv, options);
    if (values.count("help")) {
      std::cout << kUsageLine << options << "\n";
      return 0;
    }
    if (values.count("version")) {
      printVersionLine(std::cout, "VTRXtestServer");
      return 0;
    }
    settings = settingsOf(values);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n\n" << kUsageLine << options << "\n";
    return 1;
  }

  // Blocked before any thread starts; the server runs until one comes.
  const sigset_t stopSignals = blockStopSignals();
  try {
    serveUntilStopped(settings, stopSignals);
  } catch (const std::exception& error) {
    std::cerr << "VTRXtestServer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
