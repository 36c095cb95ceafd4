/*
 * Answers the admin service's getVersion and logon for the test server, and the call context's
 * misbehaviour can change either answer. logon stores its arguments in the context before any
 * failure, so they are recorded even for a refused call.
 */
#include "testserver/admin_handler.h"

#include <stdexcept>

#include "testserver/call_arguments.h"
#include "testserver/misbehaving_answers.h"

namespace testserver {

using kelvora::thrift::common::Unauthorized;
using Kind = Misbehaviour::Kind;

void AdminHandler::getVersion(kelvora::thrift::VersionInfo& result) {
  if (context_.misbehavesAs(Kind::Unauthorized))
    throw Unauthorized();
  // Normally this reports version 1 with the CLI supported. VersionNotOne reports 2, and
  // CapabilityFalse reports it unsupported.
  result.__set_version(context_.misbehavesAs(Kind::VersionNotOne) ? 2 : 1);
  result.__set_isCLISupported(!context_.misbehavesAs(Kind::CapabilityFalse));
}

void AdminHandler::logon(std::string& session,
                         const kelvora::thrift::common::LoginAuthInfo& authinfo, bool AdminAccess) {
  Arguments arguments;
  addLogonArguments(arguments, "authinfo", authinfo);
  arguments.emplace_back("AdminAccess", boolText(AdminAccess));
  context_.call.arguments = std::move(arguments);
  // When replacesReply holds for the misbehaviour, the handler throws instead of answering, after
  // the arguments were stored.
  if (context_.misbehaviour && replacesReply(*context_.misbehaviour)) {
    throw std::runtime_error("call abandoned by the test server");
  }
  if (context_.misbehavesAs(Kind::Unauthorized) ||
      !context_.state.accounts.isAdministrator(authinfo.domain, authinfo.userName,
                                               authinfo.password)) {
    throw Unauthorized();
  }
  session = context_.state.accounts.createSession();
}

}  // namespace testserver
