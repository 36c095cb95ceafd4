// Runs a program as a real process for an end-to-end test: arguments, an
// environment of the test's choosing, text on standard input, and standard
// output, standard error and exit status captured, under a timeout.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// Environment variables of the child. PATH is taken from the test process
// unless given here; nothing else is inherited.
using Environment = std::map<std::string, std::string>;

struct ProcessResult {
  int exitCode = -1;         // the exit status, or -1 when a signal ended it
  int signal = 0;            // the signal that ended it, or 0
  bool timedOut = false;     // killed (SIGKILL) because the timeout passed
  std::string out;           // standard output
  std::string err;           // standard error
  long peakResidentKiB = 0;  // peak resident memory (when it ended by itself)

  bool exitedWith(int code) const { return !timedOut && signal == 0 && exitCode == code; }
  // For failure messages: status, stdout and stderr.
  std::string describe() const;
};

// How far the peak resident memory of two runs of one program on one input
// may differ, so that a test comparing runs fails on memory that grows with
// what a reply holds and not on noise. Between such runs it varies by some
// 0.3 MB, and by over 1 MB under AddressSanitizer, whose shadow memory and
// quarantine are not the same from run to run.
constexpr long kPeakResidentNoiseKiB = 4096;

// The path of a program built by this project (in the build's bin folder).
std::string programPath(const std::string& name);

// Runs `program` (a path, or a name looked up in PATH) with `arguments`,
// writes `input` to its standard input and then closes it, and waits at
// most `timeout` for it to end; past that it is killed.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment = {}, const std::string& input = "",
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// As runProgram, but holds input back until inputReady returns true (asked
// every few milliseconds while the program runs), as a user who types late.
ProcessResult runProgramTypingWhen(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const Environment& environment, const std::string& input,
                                   const std::function<bool()>& inputReady,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

// How one standard descriptor of the program starts when not on the
// runner's pipe: closed (as `<&-` leaves it), on /dev/null (as `</dev/null`
// or `>/dev/null` puts it), or on /dev/null open for reading only (as
// `1</dev/null` puts it: writing there fails).
enum class StandardStart { kClosed, kNullDevice, kReadOnlyNullDevice };

// As runProgram, but with the standard descriptor `descriptor` (0, 1 or 2)
// started as `start` says: what the program writes there is not captured,
// and with standard input not on the pipe, `input` is not written.
ProcessResult runProgramWithDescriptor(int descriptor, StandardStart start,
                                       const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const Environment& environment = {},
                                       const std::string& input = "");

// As runProgram, but with the program's address space (RLIMIT_AS) limited
// to addressSpaceBytes, as `ulimit -v` limits it: memory it asks for beyond
// that is refused.
ProcessResult runProgramWithinAddressSpace(
    uint64_t addressSpaceBytes, const std::string& program,
    const std::vector<std::string>& arguments, const Environment& environment = {},
    const std::string& input = "", std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The same with the program's standard input on `input`, a descriptor
// that the runner takes over: the program gets it, and the runner closes
// its own copy once the program has started, so that a writer at the other
// end of a pipe sees the program's end as a reader gone.
ProcessResult runProgramWithinAddressSpace(
    uint64_t addressSpaceBytes, int input, const std::string& program,
    const std::vector<std::string>& arguments, const Environment& environment,
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The same with the program's standard error on `error`, a descriptor that
// the runner takes over as it takes over `input` above; what the program
// writes there is not captured.
ProcessResult runProgramWithinAddressSpaceWithError(
    uint64_t addressSpaceBytes, int error, const std::string& program,
    const std::vector<std::string>& arguments, const Environment& environment,
    const std::string& input, std::chrono::milliseconds timeout = std::chrono::seconds(60));

namespace detail {
// Shared with TerminalProgram: PATH lookup, the environment's strings, and
// what a child execs.
std::string resolveProgram(const std::string& program);
std::vector<std::string> environmentStrings(const Environment& environment);

// A program to exec in a child, with its argv and envp built before fork:
// the test process has threads, one of which may hold the allocator's lock
// at the fork, so the child must not allocate.
class ChildExec {
 public:
  ChildExec(std::string path, std::vector<std::string> arguments,
            std::vector<std::string> environment);
  ChildExec(const ChildExec&) = delete;
  ChildExec& operator=(const ChildExec&) = delete;

  // The child's part after fork: closes inherited descriptors and execs,
  // with async-signal-safe calls only.
  [[noreturn]] void run() const;

 private:
  const std::string path_;
  const std::vector<std::string> arguments_;
  const std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};
void decodeStatus(int status, ProcessResult& result);
// Waits for `child` until `deadline`; past it kills it (SIGKILL) and
// returns false. Fills exitCode or signal when it ended by itself.
bool waitForExit(int child, std::chrono::steady_clock::time_point deadline, ProcessResult& result);
}  // namespace detail

}  // namespace e2e
