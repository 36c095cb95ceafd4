#include "e2e/nginx_frontend.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e/process_runner.h"
#include "test_support/loopback_port.h"

namespace e2e {

namespace {

// Ports taken by another process between our choice and nginx's bind are
// tried again with another port, a few times.
constexpr int kStartAttempts = 5;
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(10);

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A configuration that names every file nginx would otherwise take from
// its built-in paths: pid file, lock file, logs and all temporary folders.
std::string configuration(const std::string& folder, uint16_t port,
                          const NginxFrontend::Options& options) {
  const std::string upstream = "https://127.0.0.1:" + std::to_string(options.upstreamPort);
  std::ostringstream conf;
  conf << "master_process off;\n"
       << "daemon off;\n"
       << "pid " << folder << "/nginx.pid;\n"
       << "lock_file " << folder << "/nginx.lock;\n"
       << "error_log " << folder << "/error.log;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n"
       << "  access_log " << folder << "/access.log;\n"
       << "  client_body_temp_path " << folder << "/client_body;\n"
       << "  proxy_temp_path " << folder << "/proxy;\n"
       << "  fastcgi_temp_path " << folder << "/fastcgi;\n"
       << "  uwsgi_temp_path " << folder << "/uwsgi;\n"
       << "  scgi_temp_path " << folder << "/scgi;\n"
       << "  keepalive_timeout " << options.keepaliveTimeout.count() << "s;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << " ssl;\n"
       << "    ssl_certificate " << options.certificateChain << ";\n"
       << "    ssl_certificate_key " << options.privateKey << ";\n"
       << "    proxy_ssl_verify on;\n"
       << "    proxy_ssl_trusted_certificate " << options.upstreamCaFile << ";\n"
       << "    proxy_ssl_name " << options.upstreamName << ";\n"
       << (options.clientCaFile.empty() ? ""
                                        : "    ssl_verify_client on;\n    ssl_client_certificate " +
                                              options.clientCaFile + ";\n")
       << "    location = /thrift/binary { proxy_pass " << upstream << "; }\n"
       << "    location = /thrift/cli/v1/binary { proxy_pass " << upstream << "; }\n"
       << "  }\n"
       << "}\n";
  return conf.str();
}

// Counts the IPv4 connections to 127.0.0.1:port in CLOSE_WAIT: the peer
// (here nginx) has closed them and the client not yet.
int connectionsClosedByPeer(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state;
    fields >> slot >> localAddress >> remoteAddress >> state;
    if (remoteAddress == remote && state == "08")
      ++count;
  }
  return count;
}

}  // namespace

std::string NginxFrontend::program() {
  for (const std::string& candidate :
       {detail::resolveProgram("nginx"), std::string("/usr/sbin/nginx")}) {
    if (candidate.find('/') != std::string::npos && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

NginxFrontend::NginxFrontend(const Options& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vtrx-nginx-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder for nginx");
  folder_ = pattern;
  try {
    for (int attempt = 1; !start(options); ++attempt) {
      if (attempt == kStartAttempts)
        throw std::runtime_error("nginx found no free port:\n" + errorLog());
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

NginxFrontend::~NginxFrontend() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool NginxFrontend::start(const Options& options) {
  port_ = test_support::LoopbackPort().port();  // free now; nginx binds it below
  const std::string conf = folder_ + "/nginx.conf";
  const std::string pidFile = folder_ + "/nginx.pid";
  const std::string output = folder_ + "/nginx.out";
  std::ofstream(conf) << configuration(folder_, port_, options);

  const std::vector<std::string> arguments{"-p", folder_ + "/", "-c",
                                           conf, "-e",          folder_ + "/error.log"};
  const std::string path = program();
  const std::vector<std::string> environment = detail::environmentStrings({});
  const int outputFd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (outputFd < 0)
    throw std::runtime_error("cannot create " + output);
  process_ = fork();
  if (process_ < 0) {
    close(outputFd);
    throw std::runtime_error("fork failed");
  }
  if (process_ == 0) {
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    detail::execChild(path, arguments, environment);
  }
  close(outputFd);

  // nginx writes its pid file once its port listens.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    if (std::filesystem::exists(pidFile))
      return true;
    int status = 0;
    if (waitpid(process_, &status, WNOHANG) == process_) {
      process_ = -1;
      const std::string said = readFile(output);
      if (said.find("Address already in use") != std::string::npos)
        return false;
      throw std::runtime_error("nginx did not start:\n" + said);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("nginx did not start in time:\n" + readFile(output));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void NginxFrontend::stop() {
  if (process_ < 0)
    return;
  ProcessResult ended;
  kill(process_, SIGTERM);
  detail::waitForExit(process_, std::chrono::steady_clock::now() + kStopLimit, ended);
  process_ = -1;
}

int NginxFrontend::requestsAnswered(int expected) const {
  const auto linesLogged = [this] {
    const std::string log = readFile(folder_ + "/access.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int lines = linesLogged();
  while (lines < expected && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines = linesLogged();
  }
  return lines;
}

int NginxFrontend::connectionsClosedByIt() const {
  return connectionsClosedByPeer(port_);
}

std::string NginxFrontend::errorLog() const {
  return readFile(folder_ + "/error.log");
}

}  // namespace e2e
