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

}  // namespace

int main(int argc, char** argv) {
  apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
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
      ("lose-reply-to", po::value<std::vector<std::string>>()->value_name("CALL"), ("read each request of this call, then close the connection without a reply and without carrying the call out, as when a connection is lost (repeatable); CALL is one of " + testserver::callNames()).c_str());
  // clang-format on

  const char* const usageLine = "Usage: VTRXtestServer [options]\n";
  po::variables_map values;
  std::vector<Administrator> administrators;
  // The message names of the calls whose replies are lost.
  std::vector<std::string> lostReplies;
  try {
    // No positional arguments: a stray word is an error, not ignored.
    po::store(po::command_line_parser(argc, argv)
                  .options(options)
                  .positional(po::positional_options_description())
                  .run(),
              values);
    po::notify(values);
    if (values.count("help")) {
      std::cout << usageLine << options << "\n";
      return 0;
    }
    if (values.count("version")) {
      printVersionLine(std::cout, "VTRXtestServer");
      return 0;
    }
    if (values["keepalive-timeout"].as<long>() < 0) {
      throw po::error("--keepalive-timeout wants a number of 0 or more, got '" +
                      std::to_string(values["keepalive-timeout"].as<long>()) + "'");
    }
    if (values["users"].as<int>() < 0) {
      throw po::error("--users wants a number of 0 or more, got '" +
                      std::to_string(values["users"].as<int>()) + "'");
    }
    if (values.count("lose-reply-to")) {
      for (const auto& call : values["lose-reply-to"].as<std::vector<std::string>>()) {
        const std::optional<std::string> messageName = testserver::messageNameOfCall(call);
        if (!messageName) {
          throw po::error("--lose-reply-to wants one of " + testserver::callNames() + ", got '" +
                          call + "'");
        }
        lostReplies.push_back(*messageName);
      }
    }
    for (const auto& text : values.count("admin") ? values["admin"].as<std::vector<std::string>>()
                                                  : std::vector<std::string>{"admin:admin"}) {
      administrators.push_back(parseAdministrator(text));
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n\n" << usageLine << options << "\n";
    return 1;
  }

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    testserver::TestServer::Options serverOptions;
    serverOptions.port = values["port"].as<uint16_t>();
    // Made after the stop signals are blocked, and outliving the server: the
    // folder goes however the server ends.
    std::optional<testserver::TemporaryFolder> madeFolder;
    if (values.count("cert-dir")) {
      serverOptions.certificateDirectory = absoluteFolder(values["cert-dir"].as<std::string>());
    } else {
      madeFolder.emplace();
      serverOptions.certificateDirectory = madeFolder->path();
    }
    // Filled in before it listens: a client that connects as soon as the
    // port opens finds the users and its session.
    testserver::TestServer server(serverOptions, [&](testserver::TestServer& unopened) {
      if (!values.count("empty"))
        unopened.database().seedDemo();
      unopened.database().seedNumberedUsers(values["users"].as<int>());
      unopened.preparedReplies().enable(values.count("prepared-replies") > 0);
      unopened.closeIdleConnectionsAfter(
          std::chrono::milliseconds(values["keepalive-timeout"].as<long>()));
      unopened.demandClientCertificate(values.count("require-client-cert") > 0);
      for (const std::string& messageName : lostReplies) {
        unopened.misbehave(messageName, testserver::Misbehaviour::dropConnection());
      }
      for (const Administrator& administrator : administrators) {
        unopened.accounts().addAdministrator(administrator.domain, administrator.user,
                                             administrator.password);
      }
      if (values.count("session")) {
        for (const auto& session : values["session"].as<std::vector<std::string>>()) {
          unopened.accounts().addSession(session);
        }
      }
    });

    std::cout << "VTRXtestServer listening on https://127.0.0.1:" << server.port() << "\n"
              << "port: " << server.port() << "\n"
              << "cafile: " << server.caFile() << "\n"
              << "certificates: "
              << certificatesOrigin(server.certificatesFound(), serverOptions.certificateDirectory)
              << "\n";
    for (const Administrator& administrator : administrators) {
      std::cout << "administrator: " << shownAdministrator(administrator) << "\n";
    }
    std::cout << std::flush;

    int received = 0;
    sigwait(&stopSignals, &received);
  } catch (const std::exception& error) {
    std::cerr << "VTRXtestServer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
