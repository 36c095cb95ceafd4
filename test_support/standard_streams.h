// Test helper: keeps what std::cout and std::cerr are given while the
// capture lives, and gives them their own buffers back when it goes.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace test_support {

class StandardStreams {
 public:
  StandardStreams()
      : savedOut_(std::cout.rdbuf(out_.rdbuf())), savedErr_(std::cerr.rdbuf(err_.rdbuf())) {}
  ~StandardStreams() {
    std::cout.rdbuf(savedOut_);
    std::cerr.rdbuf(savedErr_);
  }
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }
  // Forgets what was kept so far.
  void clear() {
    out_.str("");
    err_.str("");
  }

 private:
  std::ostringstream out_;
  std::ostringstream err_;
  std::streambuf* const savedOut_;
  std::streambuf* const savedErr_;
};

}  // namespace test_support
