// The calls of the CLI connection as a fuzz harness makes them: over a
// transport that plays a server's bytes, with fixed arguments, and with
// everything the caller gets back written out as text (for a failed call,
// also why, as the programs word it), so that two runs can be compared.
#pragma once

#include <memory>
#include <string>

#include <thrift/transport/TTransport.h>

// The calls by number: 0 is getVersion (supportsLinuxUserManagement), 1 to
// 12 the wrappers in the order of the connection's header.
constexpr int kCliCallCount = 13;

const char* cliCallName(int call);

// Connects a CLIServiceConnection over bytes and makes the call; with
// versionFirst, getVersion goes first on the same connection and, as in the
// programs, the call follows only when the server supports user management.
// (After a failed reply the connection stands wherever the reading stopped,
// so the programs make no further call on it.) withFailureCause: a failed
// call's outcome ends with why it failed.
std::string runCliSession(std::shared_ptr<apache::thrift::transport::TTransport> bytes, int call,
                          bool versionFirst, bool withFailureCause = true);
