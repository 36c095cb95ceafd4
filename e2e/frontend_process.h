// A front-end program (nginx, haproxy) that end-to-end tests put before the
// test server: run in the foreground on a free loopback port, with its
// configuration and every file it writes in a folder of its own (nothing
// of /etc or /var/log is read or written), stopped by its process id and
// its folder removed when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

class FrontendProcess {
 public:
  // Writes the program's configuration for port into folder and returns
  // its arguments.
  using Configure =
      std::function<std::vector<std::string>(const std::string& folder, uint16_t port)>;
  // Whether the started program listens, from its folder and its output so
  // far.
  using Listening = std::function<bool(const std::string& folder, const std::string& output)>;

  // The program named, or "" when it is not installed.
  static std::string installed(const std::string& name);

  // Starts program (named name in errors) as configure says and returns
  // once listening says so; a port taken in the meantime is tried again
  // with another. Throws std::runtime_error with the program's own output
  // when it does not start.
  FrontendProcess(const std::string& name, const std::string& program, const Configure& configure,
                  const Listening& listening);
  // Stops the program (SIGTERM, then SIGKILL if it lingers) and removes its
  // folder.
  ~FrontendProcess();
  FrontendProcess(const FrontendProcess&) = delete;
  FrontendProcess& operator=(const FrontendProcess&) = delete;

  uint16_t port() const { return port_; }
  const std::string& folder() const { return folder_; }
  // What it wrote to its standard output and error so far.
  std::string output() const;

 private:
  // Starts the program on a free port; false when the port was taken in
  // the meantime.
  bool start(const std::string& name, const std::string& program, const Configure& configure,
             const Listening& listening);
  void stop();

  std::string folder_;
  uint16_t port_ = 0;
  pid_t process_ = -1;
};

// The whole of a file, "" when it cannot be read.
std::string readWholeFile(const std::string& path);

}  // namespace e2e
