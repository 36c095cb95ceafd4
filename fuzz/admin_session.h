// The calls of the token tool's admin connection as a fuzz harness makes
// them: over a transport that plays a server's bytes, with everything the
// caller gets back (a failed log-on's line included) written out as text.
#pragma once

#include <memory>
#include <string>

#include <thrift/transport/TTransport.h>

// What is called, in order, on one connection; as in the token tool, logon
// follows getVersion only when the server supports the command line.
enum class AdminCalls { GetVersion, Logon, GetVersionThenLogon };
constexpr int kAdminCallsCount = 3;

std::string runAdminSession(std::shared_ptr<apache::thrift::transport::TTransport> bytes,
                            AdminCalls calls);
