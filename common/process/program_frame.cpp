#include "common/process/program_frame.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>

#include <thrift/TOutput.h>

#include "common/process/broken_pipe.h"
#include "common/process/error_line.h"
#include "common/process/failure_words.h"
#include "common/process/out_of_memory.h"
#include "common/process/program_version.h"
#include "common/process/shown_text.h"
#include "common/process/silent_output.h"
#include "common/process/standard_descriptors.h"
#include "common/process/standard_output.h"
#include "common/tls/numeric_address.h"
#include "common/tls/peer_verification_options.h"

namespace po = boost::program_options;

namespace {

const char* const kNullDevice = "/dev/null";

// The first value of each option in parsed.
std::map<std::string, std::string> firstValues(const po::parsed_options& parsed) {
  std::map<std::string, std::string> values;
  for (const po::option& given : parsed.options) {
    values.emplace(given.string_key, given.value.empty() ? "" : given.value.front());
  }
  return values;
}

}  // namespace

ProgramFrame::ProgramFrame(ProgramTexts program, EnvironmentOptions environment)
    : program_(std::move(program)), environment_(std::move(environment)), options_("") {
  endProgramWhenMemoryRunsOut();
  // Before anything opens a descriptor (nothing does before main, and the
  // members above hold texts and tables alone).
  if (const auto unmended = mendClosedStandardDescriptors(kNullDevice)) {
    printErrorLine(unmendedDescriptorLine(unmended->descriptor, kNullDevice, unmended->error));
    std::exit(1);
  }
  apache::thrift::GlobalOutput.setOutputFunction(silentOutput);
  ignoreBrokenPipe();
  // clang-format off
  options_.add_options()
      ("help,h", po::bool_switch()->default_value(false), "print help")
      ("version,v", po::bool_switch()->default_value(false), "print version");
  // clang-format on
}

std::optional<int> ProgramFrame::parseOptions(int argc, const char* const argv[]) {
  addPeerVerificationOptions(options_);
  try {
    // The option parser keeps the first value stored for an option: what the
    // environment read first gives wins over the command line, which wins
    // over what the environment read last gives.
    std::map<std::string, std::string> fromEnvironment;
    if (environment_.readFirst) {
      const po::parsed_options first = po::parse_environment(options_, environment_.readFirst);
      fromEnvironment = firstValues(first);
      po::store(first, values_);
    }
    const po::parsed_options commandLine =
        po::command_line_parser(argc, argv).options(options_).positional(positionals_).run();
    const std::map<std::string, std::string> onCommandLine = firstValues(commandLine);
    for (const auto& [option, value] : onCommandLine) {
      const auto environmentValue = fromEnvironment.find(option);
      if (environmentValue != fromEnvironment.end() && environmentValue->second != value) {
        ignoredOnCommandLine_.emplace(option, value);
      }
    }
    caFileFromCommandLine_ =
        onCommandLine.count("cafile") > 0 && fromEnvironment.count("cafile") == 0;
    po::store(commandLine, values_);
    if (environment_.readLast) {
      po::store(po::parse_environment(options_, environment_.readLast), values_);
    }
    if (values_["help"].as<bool>()) {
      printUsage();
      return finishStandardOutput(0);
    }
    if (values_["version"].as<bool>()) {
      printVersionLine(std::cout, program_.name);
      return finishStandardOutput(0);
    }
    po::notify(values_);
    verification_ = peerVerificationFrom(values_);
  } catch (const std::exception& e) {
    printErrorLine(e.what());
    printErrorLine("");
    printUsage();
    return finishStandardOutput(1);
  } catch (...) {
    printErrorLine("Unknown exception caught!");
    printOptionTable();
    return finishStandardOutput(1);
  }
  return std::nullopt;
}

void ProgramFrame::printUsage() const {
  std::cout << program_.usageLine << std::endl;
  std::cout << options_ << std::endl;
  std::cout << "Examples:" << std::endl;
  std::cout << std::endl;
  for (const std::string& example : program_.examples) {
    std::cout << example << std::endl;
  }
}

void ProgramFrame::printOptionTable() const {
  std::cout << options_ << std::endl;
}

bool ProgramFrame::exactlyOneSwitch(bool first, bool second, const std::string& neitherMessage,
                                    const std::string& bothMessage) const {
  if (first != second) {
    return true;
  }
  printErrorLine(first ? bothMessage : neitherMessage);
  printOptionTable();
  flushStandardOutput();
  return false;
}

void ProgramFrame::warnWhenInsecure() const {
  if (!verification_.verify) {
    printErrorLine(kInsecureWarning);
  }
}

bool ProgramFrame::reachServer(ServiceConnection& connection, const std::string& server,
                               uint16_t port, const std::function<bool()>& isSupported,
                               const std::string& unsupportedMessage) {
  // A connection to the unspecified address goes to this machine, whatever
  // the certificate was issued for: refused before anything, --insecure too.
  if (isUnspecifiedAddress(server)) {
    printErrorLine(unspecifiedServerLine(server, port, canonicalAddress(server)));
    return false;
  }
  // The trusted certificates are loaded once, for every connection, once
  // nothing that needs no file is left to refuse; a file of them that
  // cannot serve is the user's to mend: said before any server is
  // contacted, without blaming one.
  if (const auto problem = loadCaFile(verification_, caFileFromCommandLine_)) {
    printErrorLine(caFileLine(*problem, standardErrorIsTerminal()));
    return false;
  }
  warnWhenInsecure();
  if (connection.connect(server, port, verification_) && isSupported()) {
    return true;
  }
  const TrustAdvice advice{kCafileTrustOptions, verification_.caFile,
                           verification_.missingSystemCaFile};
  printErrorLine(unreachedLine(connection.lastFailure(), unsupportedMessage, advice));
  return false;
}
