/*
 * Creates a uniquely named folder with mkdtemp and removes it recursively on destruction,
 * swallowing errors so that the destructor never throws.
 */
#include "testserver/temporary_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testserver {

TemporaryFolder::TemporaryFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vtrx-test-server-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a folder for the certificate");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testserver
