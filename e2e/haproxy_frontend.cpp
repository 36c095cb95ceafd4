#include "e2e/haproxy_frontend.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace e2e {

namespace {

// A frontend that requires a client certificate in TLS 1.3, before a
// backend that checks the server's certificate and name; no logs, no
// global state outside folder.
std::string configuration(const std::string& folder, uint16_t port,
                          const HaproxyFrontend::Options& options) {
  std::ostringstream conf;
  conf << "global\n"
       << "    maxconn 64\n"
       << "defaults\n"
       << "    mode http\n"
       << "    timeout connect 5s\n"
       << "    timeout client 30s\n"
       << "    timeout server 30s\n"
       << "frontend vtrx\n"
       << "    bind 127.0.0.1:" << port << " ssl crt " << folder << "/site.pem ca-file "
       << options.caFile << " verify required ssl-min-ver TLSv1.3\n"
       << "    default_backend vtrx_server\n"
       << "backend vtrx_server\n"
       << "    server vtrx 127.0.0.1:" << options.upstreamPort << " ssl verify required ca-file "
       << options.caFile << " verifyhost localhost\n";
  return conf.str();
}

}  // namespace

std::string HaproxyFrontend::program() {
  return FrontendProcess::installed("haproxy");
}

HaproxyFrontend::HaproxyFrontend(const Options& options)
    : process_(
          "haproxy", program(),
          [&options](const std::string& folder, uint16_t port) {
            // haproxy takes the certificate chain and its key from one file.
            std::ofstream(folder + "/site.pem") << std::ifstream(options.certificateChain).rdbuf()
                                                << std::ifstream(options.privateKey).rdbuf();
            const std::string conf = folder + "/haproxy.cfg";
            std::ofstream(conf) << configuration(folder, port, options);
            return std::vector<std::string>{"-W", "-db", "-f", conf};
          },
          [](const std::string&, const std::string& output) {
            return output.find("Loading success.") != std::string::npos;
          }) {}

}  // namespace e2e
