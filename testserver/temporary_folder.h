// A temporary folder that VTRXtestServer makes for its certificate files
// when the user names none (its private key must not outlive the server),
// and that a test makes for the files it writes.
#pragma once

#include <string>

namespace testserver {

class TemporaryFolder {
 public:
  // Makes a new, empty folder "vtrx-test-server-XXXXXX", readable by its
  // owner only, in $TMPDIR (or /tmp when that is unset or empty). Throws
  // std::runtime_error when it cannot.
  TemporaryFolder();
  // Removes the folder with everything in it; a failure is ignored.
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testserver
