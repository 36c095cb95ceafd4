/*
 * Runs nginx as a TLS front-end for tests through FrontendProcess, which is given two lambdas: one
 * writes a configuration into the process's own folder and returns nginx's command line, the other
 * reports it ready once the pid file exists. The configuration proxies the two Thrift paths to the
 * upstream over https with its certificate checked. The remaining methods only observe the running
 * nginx: its access log, its error log and the kernel's TCP table.
 */
#include "e2e/nginx_frontend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace e2e {

namespace {

// A configuration that names every file nginx would otherwise take from
// its built-in paths: pid file, lock file, logs and all temporary folders.
std::string configuration(const std::string& folder, uint16_t port,
                          const NginxFrontend::Options& options) {
  // https is needed here for proxy_ssl_verify and proxy_ssl_name to take effect on the upstream
  // connection.
  const std::string upstream = "https://127.0.0.1:" + std::to_string(options.upstreamPort);
  std::ostringstream conf;
  // With master_process off and daemon off nginx serves from the single foreground process that
  // was started, so stopping that process id stops all of it.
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
    // State 08 is CLOSE_WAIT; nginx's own end of such a connection is in another state, so each
    // connection it closed counts once.
    if (remoteAddress == remote && state == "08")
      ++count;
  }
  return count;
}

}  // namespace

std::string NginxFrontend::program() {
  return FrontendProcess::installed("nginx");
}

NginxFrontend::NginxFrontend(const Options& options)
    : process_(
          "nginx", program(),
          [&options](const std::string& folder, uint16_t port) {
            const std::string conf = folder + "/nginx.conf";
            // The temporary stream is flushed and closed at the end of this statement, before
            // nginx is started and reads the file.
            std::ofstream(conf) << configuration(folder, port, options);
            // -e sends errors to the folder from startup, before nginx has read the configuration
            // that names error.log.
            return std::vector<std::string>{"-p", folder + "/", "-c",
                                            conf, "-e",         folder + "/error.log"};
          },
          [](const std::string& folder, const std::string&) {
            return std::filesystem::exists(folder + "/nginx.pid");
          }) {}

int NginxFrontend::requestsAnswered(int expected) const {
  const auto linesLogged = [this] {
    const std::string log = readWholeFile(process_.folder() + "/access.log");
    // One line per answered request: two answered requests give two line ends and a result of 2.
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int lines = linesLogged();
  // Returns as soon as the expected count is reached; after 5 s it returns whatever count it has,
  // which may be lower.
  while (lines < expected && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines = linesLogged();
  }
  return lines;
}

int NginxFrontend::connectionsClosedByIt() const {
  return connectionsClosedByPeer(port());
}

std::string NginxFrontend::errorLog() const {
  return readWholeFile(process_.folder() + "/error.log");
}

}  // namespace e2e
