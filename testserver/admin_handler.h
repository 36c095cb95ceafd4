// The test server's admin service: getVersion reports version 1 with the
// command line supported, and logon turns the credentials of a configured
// administrator into a new session. Every other method does nothing.
#pragma once

#include "VantorixService.h"
#include "testserver/server_state.h"

namespace testserver {

class AdminHandler : public kelvora::thrift::VantorixServiceNull {
 public:
  explicit AdminHandler(CallContext& context) : context_(context) {}

  void getVersion(kelvora::thrift::VersionInfo& result) override;
  void logon(std::string& session, const kelvora::thrift::common::LoginAuthInfo& authinfo,
             bool AdminAccess) override;

 private:
  CallContext& context_;
};

}  // namespace testserver
