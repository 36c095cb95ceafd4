// The calls that VTRXtestServer's options name, as a user types them: a
// method of the CLI service alone ("delUser"), and the calls of the admin
// service that VTRXgetToken makes after "vx:" ("vx:logon").
#pragma once

#include <optional>
#include <string>

namespace testserver {

// The Thrift message name of the call, as the call log and
// TestServer::misbehave name it ("cli:delUser", "vx:logon"); "cli:delUser"
// is taken as well. Nothing for a name that is not one of those calls.
std::optional<std::string> messageNameOfCall(const std::string& call);

// Every name messageNameOfCall takes in its short form, for the help:
// "getVersion, logon, addUser, ..., vx:getVersion, vx:logon".
std::string callNames();

}  // namespace testserver
