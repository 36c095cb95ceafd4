#include "testserver/call_names.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "test_support/thrift_message.h"
#include "testserver/request_dispatcher.h"

namespace testserver {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

TEST(CallNames, TakeCliMethodsAloneAndAdminCallsAfterVx) {
  const struct {
    std::string call;
    std::optional<std::string> messageName;
  } cases[] = {
      {"delUser", "cli:delUser"},
      {"cli:delUser", "cli:delUser"},
      {"setUserPassword", "cli:setUserPassword"},
      {"getVersion", "cli:getVersion"},
      {"vx:getVersion", "vx:getVersion"},
      {"vx:logon", "vx:logon"},
      {"delUsr", std::nullopt},
      {"deluser", std::nullopt},
      {"vx:delUser", std::nullopt},
      {"vx:getUserDatabase", std::nullopt},
      {"cli:", std::nullopt},
      {"cli:vx:logon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.messageName, messageNameOfCall(c.call)) << c.call;
  }
}

// A call of messageName with no arguments, as a client sends it.
std::string callWithoutArguments(const std::string& messageName) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol out(buffer);
  out.writeMessageBegin(messageName, apache::thrift::protocol::T_CALL, 1);
  out.writeStructBegin("args");
  out.writeFieldStop();
  out.writeStructEnd();
  out.writeMessageEnd();
  return buffer->getBufferAsString();
}

// The methods of the CLI service as its IDL declares them, and the admin
// calls that the test server answers itself.
std::set<std::string> idlCallNames() {
  std::ifstream idl(VTRX_CLI_IDL);
  std::string text{std::istreambuf_iterator<char>(idl), {}};
  EXPECT_FALSE(text.empty()) << VTRX_CLI_IDL;
  const std::string::size_type service = text.find("service VantorixCLIService {");
  EXPECT_NE(std::string::npos, service) << VTRX_CLI_IDL;
  text = text.substr(service == std::string::npos ? text.size() : service);
  text = text.substr(0, text.find('}'));
  // A method: its return type, then its name and its argument list.
  const std::regex method(R"(\n\s+[\w.<>, ]+\s(\w+)\()");
  std::set<std::string> names{"vx:getVersion", "vx:logon"};
  for (std::sregex_iterator found(text.begin(), text.end(), method), end; found != end; ++found) {
    names.insert((*found)[1]);
  }
  return names;
}

// Every name taken is a call that the server serves: its reply is the
// method's own (a result or a declared exception), never the exception of
// a method it does not know; and every method of the IDL is named.
TEST(CallNames, NameCallsThatTheServerServes) {
  ServerState state;
  RequestDispatcher dispatcher(state);
  std::istringstream names(callNames());
  std::string name;
  std::set<std::string> served;
  while (std::getline(names >> std::ws, name, ',')) {
    const std::optional<std::string> messageName = messageNameOfCall(name);
    ASSERT_TRUE(messageName) << name;
    const bool admin = messageName->compare(0, 3, "vx:") == 0;
    const HttpResponse answer = std::get<HttpResponse>(dispatcher.dispatch(HttpRequest{
        1, "POST", admin ? kAdminPath : kCliPath, "h", callWithoutArguments(*messageName)}));
    EXPECT_EQ(200u, answer.status) << name;
    EXPECT_EQ(apache::thrift::protocol::T_REPLY, messageTypeOf(answer.body)) << name;
    served.insert(name);
  }
  EXPECT_EQ(idlCallNames(), served) << callNames();
  EXPECT_EQ(std::nullopt, messageNameOfCall("unknownMethod"));
  const HttpResponse unknown = std::get<HttpResponse>(dispatcher.dispatch(
      HttpRequest{1, "POST", kCliPath, "h", callWithoutArguments("cli:unknownMethod")}));
  EXPECT_EQ(apache::thrift::protocol::T_EXCEPTION, messageTypeOf(unknown.body))
      << "the check above tells served calls from others";
}

}  // namespace
}  // namespace testserver
