// The generated CLI service, both clients against hand-built replies and
// against the generated processor, through in-memory transports.
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thrift/TOutput.h>
#include <thrift/TToString.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixCLIService.h"
#include "idl/service_test/binary_messages.h"
#include "idl/service_test/call_checks.h"
#include "idl/service_test/counting_handler_factory.h"
#include "idl/service_test/declaration_readers.h"
#include "idl/service_test/hook_recorder.h"
#include "idl/service_test/mocked_processor.h"
#include "idl/service_test/multiplexed_stack.h"
#include "idl/service_test/out_of_order_replies.h"
#include "idl/service_test/processor_serving.h"
#include "idl/service_test/scripted_server.h"
#include "idl/service_test/test_client.h"
#include "idl/service_test/test_connection.h"
#include "idl/service_test/unknown_method_answer.h"

namespace {

using namespace kelvora::thrift::cli;
using namespace service_test;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_ONEWAY;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using kelvora::thrift::common::LoginAuthInfo;
using kelvora::thrift::common::Unauthorized;
using kelvora::thrift::common::VXGroup;
using kelvora::thrift::common::VXUser;
using testing::_;
using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
using testing::Return;
using testing::SetArgReferee;
using testing::StrictMock;
using testing::Throw;
using testing::Truly;

// The debug texts of the CLI records.
TEST(CliWireTypes, PrintAsNamePairs) {
  // Three records are filled by hand so that the printed text covers a nested list of structs
  // inside a list, a non-empty message and a negative number. The other two cases print
  // default-constructed records.
  VersionInfo version;
  version.version = 1;
  version.isLinuxUserManagmentSupported = true;
  GroupsResult groups;
  groups.errorNumber = 3;
  groups.message = "denied";
  groups.groups.resize(1);
  groups.groups[0].gid = 5;
  groups.groups[0].name = "staff";
  groups.groups[0].groupUsers = {"alice", "bob"};
  CLIResult negative;
  negative.errorNumber = -5;

  // Each case pairs the to_string text with the exact text expected. The version field, an i8, is
  // expected as the raw character with code 1 rather than the digit. An unset VXUser groups prints
  // as <null>, while an empty list prints as [].
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {apache::thrift::to_string(AddUserResult()),
       "AddUserResult(errorNumber=0, message=, addedGroups=[])"},
      {apache::thrift::to_string(UserResult()),
       "UserResult(errorNumber=0, message=, user=VXUser(uid=0, lastUpdated=0, disabled=0, name=, "
       "description=, passwordSet=0, password=, groups=<null>))"},
      {apache::thrift::to_string(groups),
       "GroupsResult(errorNumber=3, message=denied, groups=[VXGroup(gid=5, lastUpdated=0, "
       "name=staff, description=, groupUsers=[alice, bob])])"},
      {apache::thrift::to_string(version),
       "VersionInfo(version=\x01, isLinuxUserManagmentSupported=1)"},
      {apache::thrift::to_string(negative), "CLIResult(errorNumber=-5, message=)"},
  };
  // The texts are built before the loop, so a failing case reports both strings side by side.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, c.text);
}

// Reading a record: a known id under another wire code is skipped, a list
// replaces what the record held.
TEST(CliWireTypes, ReadSkipsMistypedFieldsAndReplacesLists) {
  // Field 2 is declared bool, as the declaration test below shows. Here it is sent under the i32
  // code, so the reader must skip its four value bytes and still reach the stop byte.
  const std::string versionBytes =
      bytes({0x03, 0x00, 0x01, 0x01,                    // version 1
             0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,  // field 2 as i32
             0x00});
  // The record starts from defaults. So a false flag with __isset unset shows that the mistyped
  // field was skipped, not converted into the bool.
  VersionInfo version;
  // One memory buffer is shared by both reads. The version bytes are consumed first, then the
  // UsersResult bytes are appended and read from where the first read stopped.
  auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  buffer->write(reinterpret_cast<const uint8_t*>(versionBytes.data()),
                static_cast<uint32_t>(versionBytes.size()));
  // This read succeeds only if skipping the mistyped field left the buffer exactly at the stop
  // byte.
  version.read(binaryOver(buffer).get());
  EXPECT_EQ(1, version.version);
  EXPECT_FALSE(version.isLinuxUserManagmentSupported);
  EXPECT_FALSE(version.__isset.isLinuxUserManagmentSupported);

  // two holds two users and three holds three. Reading two's bytes into three must leave exactly
  // two users, with the second named "second". That means the list is emptied and refilled: it is
  // not appended to, which would give 5, and not overwritten in place, which would leave 3.
  UsersResult two;
  two.users.resize(2);
  two.users[1].name = "second";
  UsersResult three;
  three.users.resize(3);
  const std::string twoBytes = encoded([&](TProtocol& p) { two.write(&p); });
  buffer->write(reinterpret_cast<const uint8_t*>(twoBytes.data()),
                static_cast<uint32_t>(twoBytes.size()));
  three.read(binaryOver(buffer).get());
  ASSERT_EQ(2u, three.users.size());
  EXPECT_EQ("second", three.users[1].name);
  // A list read off the wire marks the field as set, even though three's list was never set
  // through __set.
  EXPECT_TRUE(three.__isset.users);

  // An empty list is still written, with element code 12 and count 0.
  EXPECT_EQ(bytes({0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // errorNumber 0
                   0x0B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // message ""
                   0x0F, 0x00, 0x03, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}),
            encoded([](TProtocol& p) { GroupsResult().write(&p); }));
}

// The records of the service as a server declares them: every id, name,
// IDL type and requiredness, read off what the generated code writes. A
// mismatch here is a protocol mismatch with real servers.
TEST(CliWireTypes, MatchTheServersDeclarations) {
  // Each case renders a record as its server declaration, with field id, IDL type and name in
  // written order. The two list results get one element first. An empty list carries only its
  // element code, as the test above shows, and that code alone cannot tell VXUser from VXGroup.
  const struct {
    std::string declared;
    std::string expected;
  } cases[] = {
      {declarationOf<VersionInfo>(),
       "VersionInfo { 1: i8 version, 2: bool isLinuxUserManagmentSupported }"},
      {declarationOf<AddUserResult>(),
       "AddUserResult { 1: i32 errorNumber, 2: string message, 3: list<string> addedGroups }"},
      {declarationOf<CLIResult>(), "CLIResult { 1: i32 errorNumber, 2: string message }"},
      {declarationOf<UserResult>(),
       "UserResult { 1: i32 errorNumber, 2: string message, 3: VXUser user }"},
      {declarationOf<UsersResult>([](UsersResult& r) { r.users.resize(1); }),
       "UsersResult { 1: i32 errorNumber, 2: string message, 3: list<VXUser> users }"},
      {declarationOf<GroupResult>(),
       "GroupResult { 1: i32 errorNumber, 2: string message, 3: VXGroup group }"},
      {declarationOf<GroupsResult>([](GroupsResult& r) { r.groups.resize(1); }),
       "GroupsResult { 1: i32 errorNumber, 2: string message, 3: list<VXGroup> groups }"},
  };
  // Each case is checked on its own, so one mismatch does not hide the others.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, c.declared);
}

// Every method as a server declares it: the call the client sends (never
// oneway), its argument struct, and the result struct with its declared
// exception.
TEST(CliClients, CallEveryMethodAsTheServerDeclaresIt) {
  using C = VantorixCLIServiceClient;
  // Each case sends one call through the plain client and declares the matching result struct.
  // Field 0 is success and field 1 is the declared exception. getVersion and ping are expected to
  // have field 0 only, so they declare no Unauthorized. The call side names the pargs structs the
  // client writes.
  const struct {
    std::string call;
    std::string result;
    std::string expectedCall;
    std::string expectedResult;
  } cases[] = {
      {callDeclarationOf<C>([](C& c) { c.send_getVersion(); }),
       resultDeclarationOf<VantorixCLIService_getVersion_result>(),
       "call getVersion: VantorixCLIService_getVersion_pargs { }",
       "VantorixCLIService_getVersion_result { 0: VersionInfo success }"},
      {callDeclarationOf<C>([](C& c) { c.send_logon(LoginAuthInfo(), true); }),
       resultDeclarationOf<VantorixCLIService_logon_result>(),
       "call logon: VantorixCLIService_logon_pargs { 1: LoginAuthInfo authinfo, 2: bool "
       "AdminAccess }",
       "VantorixCLIService_logon_result { 0: string success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_addUser("t", VXUser(), {"g"}); }),
       resultDeclarationOf<VantorixCLIService_addUser_result>(),
       "call addUser: VantorixCLIService_addUser_pargs { 1: string authToken, 2: VXUser user, "
       "3: list<string> groups }",
       "VantorixCLIService_addUser_result { 0: AddUserResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_delUser("t", "u"); }),
       resultDeclarationOf<VantorixCLIService_delUser_result>(),
       "call delUser: VantorixCLIService_delUser_pargs { 1: string authToken, 2: string user }",
       "VantorixCLIService_delUser_result { 0: CLIResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_addGroup("t", VXGroup()); }),
       resultDeclarationOf<VantorixCLIService_addGroup_result>(),
       "call addGroup: VantorixCLIService_addGroup_pargs { 1: string authToken, 2: VXGroup group }",
       "VantorixCLIService_addGroup_result { 0: CLIResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_delGroup("t", "g"); }),
       resultDeclarationOf<VantorixCLIService_delGroup_result>(),
       "call delGroup: VantorixCLIService_delGroup_pargs { 1: string authToken, 2: string group }",
       "VantorixCLIService_delGroup_result { 0: CLIResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_addUserToGroup("t", "u", "g"); }),
       resultDeclarationOf<VantorixCLIService_addUserToGroup_result>(),
       "call addUserToGroup: VantorixCLIService_addUserToGroup_pargs { 1: string authToken, "
       "2: string username, 3: string groupname }",
       "VantorixCLIService_addUserToGroup_result { 0: CLIResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_removeUserFromGroup("t", "u", "g"); }),
       resultDeclarationOf<VantorixCLIService_removeUserFromGroup_result>(),
       "call removeUserFromGroup: VantorixCLIService_removeUserFromGroup_pargs { 1: string "
       "authToken, "
       "2: string username, 3: string groupname }",
       "VantorixCLIService_removeUserFromGroup_result { 0: CLIResult success, 1: Unauthorized ua "
       "}"},
      {callDeclarationOf<C>([](C& c) { c.send_enableUser("t", "u", true); }),
       resultDeclarationOf<VantorixCLIService_enableUser_result>(),
       "call enableUser: VantorixCLIService_enableUser_pargs { 1: string authToken, 2: string "
       "username, "
       "3: bool enabled }",
       "VantorixCLIService_enableUser_result { 0: CLIResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_setUserPassword("t", "u", "p"); }),
       resultDeclarationOf<VantorixCLIService_setUserPassword_result>(),
       "call setUserPassword: VantorixCLIService_setUserPassword_pargs { 1: string authToken, "
       "2: string username, 3: string password }",
       "VantorixCLIService_setUserPassword_result { 0: CLIResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_getUser("t", "u"); }),
       resultDeclarationOf<VantorixCLIService_getUser_result>(),
       "call getUser: VantorixCLIService_getUser_pargs { 1: string authToken, 2: string username }",
       "VantorixCLIService_getUser_result { 0: UserResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_getUsers("t"); }),
       resultDeclarationOf<VantorixCLIService_getUsers_result>(),
       "call getUsers: VantorixCLIService_getUsers_pargs { 1: string authToken }",
       "VantorixCLIService_getUsers_result { 0: UsersResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_getGroup("t", "g"); }),
       resultDeclarationOf<VantorixCLIService_getGroup_result>(),
       "call getGroup: VantorixCLIService_getGroup_pargs { 1: string authToken, 2: string "
       "groupname }",
       "VantorixCLIService_getGroup_result { 0: GroupResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_getGroups("t"); }),
       resultDeclarationOf<VantorixCLIService_getGroups_result>(),
       "call getGroups: VantorixCLIService_getGroups_pargs { 1: string authToken }",
       "VantorixCLIService_getGroups_result { 0: GroupsResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_ping(7); }),
       resultDeclarationOf<VantorixCLIService_ping_result>(),
       "call ping: VantorixCLIService_ping_pargs { 1: i32 pong }",
       "VantorixCLIService_ping_result { 0: i32 success }"},
  };
  // Call and result are compared separately, so a failure points at the side that differs.
  for (const auto& c : cases) {
    EXPECT_EQ(c.expectedCall, c.call);
    EXPECT_EQ(c.expectedResult, c.result);
  }
}

// The generated classes of the service, for the helpers in idl/service_test/.
struct Cli {
  using If = VantorixCLIServiceIf;
  using Client = VantorixCLIServiceClient;
  using ConcurrentClient = VantorixCLIServiceConcurrentClient;
  using Processor = VantorixCLIServiceProcessor;
};

using Client = TestClient<Cli>;
using Method = service_test::Method<Cli>;

// Every method of the service, called with some arguments; the argument
// structs of the two smallest calls byte for byte.
const std::vector<Method>& allMethods() {
  using If = VantorixCLIServiceIf;
  // The list is static, built once and returned by reference, so callers can keep the reference.
  // Only getVersion and ping carry expected argument bytes. They are also the only entries whose
  // second flag is false, and the only methods whose results declare no Unauthorized.
  static const std::vector<Method> methods = {
      {"getVersion", true, false,
       [](If& c) {
         VersionInfo r;
         // The result record is local and then dropped. These calls exist to drive the client, and
         // what lands in r is checked by the helpers, not here.
         c.getVersion(r);
       },
       kEmptyStruct},
      {"logon", true, true,
       [](If& c) {
         std::string r;
         c.logon(r, LoginAuthInfo(), true);
       }},
      {"addUser", true, true,
       [](If& c) {
         AddUserResult r;
         c.addUser(r, "t", VXUser(), {"g"});
       }},
      {"delUser", true, true,
       [](If& c) {
         CLIResult r;
         c.delUser(r, "t", "u");
       }},
      {"addGroup", true, true,
       [](If& c) {
         CLIResult r;
         c.addGroup(r, "t", VXGroup());
       }},
      {"delGroup", true, true,
       [](If& c) {
         CLIResult r;
         c.delGroup(r, "t", "g");
       }},
      {"addUserToGroup", true, true,
       [](If& c) {
         CLIResult r;
         c.addUserToGroup(r, "t", "u", "g");
       }},
      {"removeUserFromGroup", true, true,
       [](If& c) {
         CLIResult r;
         c.removeUserFromGroup(r, "t", "u", "g");
       }},
      {"enableUser", true, true,
       [](If& c) {
         CLIResult r;
         // enableUser is called with false here, while the declaration test sends true, so both
         // bool values are written somewhere in the file.
         c.enableUser(r, "t", "u", false);
       }},
      {"setUserPassword", true, true,
       [](If& c) {
         CLIResult r;
         c.setUserPassword(r, "t", "u", "p");
       }},
      {"getUser", true, true,
       [](If& c) {
         UserResult r;
         c.getUser(r, "t", "u");
       }},
      {"getUsers", true, true,
       [](If& c) {
         UsersResult r;
         c.getUsers(r, "t");
       }},
      {"getGroup", true, true,
       [](If& c) {
         GroupResult r;
         c.getGroup(r, "t", "g");
       }},
      {"getGroups", true, true,
       [](If& c) {
         GroupsResult r;
         c.getGroups(r, "t");
       }},
      {"ping", true, false, [](If& c) { c.ping(7); },
       bytes({0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00})},
  };
  // The reference stays valid for the whole run because the vector is a function-level static.
  return methods;
}

// A CLIResult reply body with message "ok" in field 0, and optionally the
// declared exception in field 1 beside it.
std::string cliResultBody(bool withUnauthorized) {
  // The body is written field by field, not through a generated result struct, so that success and
  // the declared exception can stand in one reply. The test at the Even-Beside case relies on that
  // pairing.
  return encoded([&](TProtocol& p) {
    p.writeStructBegin("result");
    p.writeFieldBegin("success", apache::thrift::protocol::T_STRUCT, 0);
    p.writeStructBegin("CLIResult");
    // Only message is written inside CLIResult. errorNumber is left out, so a caller's preset
    // errorNumber must survive the read.
    p.writeFieldBegin("message", apache::thrift::protocol::T_STRING, 2);
    p.writeString("ok");
    p.writeFieldEnd();
    p.writeFieldStop();
    p.writeStructEnd();
    p.writeFieldEnd();
    // The Unauthorized struct is written empty, with only its stop field. Its presence, not its
    // contents, is what the clients react to.
    if (withUnauthorized) {
      p.writeFieldBegin("ua", apache::thrift::protocol::T_STRUCT, 1);
      p.writeStructBegin("Unauthorized");
      p.writeFieldStop();
      p.writeStructEnd();
      p.writeFieldEnd();
    }
    // This stop field closes the outer result struct. Without it the reader would run into the
    // next message's bytes.
    p.writeFieldStop();
    p.writeStructEnd();
  });
}

// A reply without result and without declared exception ends the call.
TEST(CliClients, FrameEveryCallUnderItsBareNameAndReportAMissingResult) {
  // The helper runs every method against a reply that has neither field 0 nor field 1. It expects
  // each call framed under the plain method name and ended with a missing-result error.
  expectEveryCallUnderItsBareNameAndAMissingResult(allMethods());
}

TEST(CliClients, ThrowTheDeclaredExceptionAndSkipAnUndeclaredOne) {
  // The helper sends Unauthorized in field 1 to every method. It expects it thrown only where the
  // result declares it, and skipped as an unknown field by getVersion and ping.
  expectUnauthorizedOnlyWhereDeclared(allMethods());
}

TEST(CliClients, SyncSendsSequenceIdZeroConcurrentAFreshOne) {
  // Client::both yields one sync and one concurrent client, each with its own connection. The same
  // checks run on both, and SCOPED_TRACE names the kind in any failure.
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    ScriptedServer server;
    server.answerWith(*c.connection, T_REPLY, cliResultBody(false));
    // One record is reused for all three calls. Only the sequence ids of the sent calls matter
    // here.
    CLIResult result;
    for (int i = 0; i < 3; ++i)
      c.client->delUser(result, "t", "u");
    // The set drops repeated ids. The sync client is expected to send 0 each time, giving the set
    // {0}. The concurrent client draws a new id per call, so three calls give three distinct
    // entries.
    std::set<int32_t> seqids;
    for (const MessageHeader& call : server.calls)
      seqids.insert(call.seqid);
    if (c.kind == "sync") {
      EXPECT_EQ(std::set<int32_t>{0}, seqids) << "always 0";
    } else {
      EXPECT_EQ(3u, seqids.size()) << "a fresh id per call";
    }
  }
}

// The reply holds both a CLIResult with message "ok" and an Unauthorized. The expectation is that
// success wins: no exception is thrown, and the message lands in the caller's record.
TEST(CliClients, ReadTheResultIntoTheCallersRecordEvenBesideTheDeclaredException) {
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    ScriptedServer server;
    server.answerWith(*c.connection, T_REPLY, cliResultBody(true));
    CLIResult result;
    // errorNumber is preset to 42 because the reply body carries no errorNumber field. After the
    // read it must still be 42, so fields are merged into the caller's record rather than the
    // record being reset.
    result.errorNumber = 42;
    EXPECT_NO_THROW(c.client->delUser(result, "t", "u"));
    EXPECT_EQ("ok", result.message);
    EXPECT_EQ(42, result.errorNumber) << "a field the reply lacks keeps the caller's value";
  }
}

// The exception reply is framed under an unrelated method name. The clients still decode it as the
// server's TApplicationException, with its type and text, rather than refusing it for the name.
TEST(CliClients, PassOnTheServersExceptionReplyWhateverItsName) {
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    ScriptedServer server;
    server.answerWith(
        *c.connection, T_EXCEPTION,
        exceptionBody(TApplicationException(TApplicationException::INTERNAL_ERROR, "server broke")),
        std::string("someOtherMethod"));
    CLIResult result;
    TApplicationException x = applicationErrorOf([&] { c.client->delUser(result, "t", "u"); });
    EXPECT_EQ(TApplicationException::INTERNAL_ERROR, x.getType());
    EXPECT_STREQ("server broke", x.what());
    // No unread bytes remain, so the whole exception message was consumed and the connection is
    // ready for the next call.
    EXPECT_EQ(0u, c.connection->bytesUnread());
  }
}

// Each time the client flushes a call, the hook discards the written bytes and supplies a ping
// reply with sequence id 7. The sync client sends id 0, so getting the reply's -5 shows it does
// not compare ids.
TEST(CliSyncClient, TakesAReplyWhateverItsSequenceId) {
  Client c = Client::sync();
  c.connection->onFlush = [](TestConnection& conn) {
    conn.takeWritten();
    conn.supply(
        message("ping", T_REPLY, 7, bytes({0x08, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFB, 0x00})));
  };
  EXPECT_EQ(-5, c.client->ping(7));
}

// Replies that do not answer a delUser call. Each must end the call with
// INVALID_DATA at once, having consumed the stray message, and leave the
// caller's record alone.
const StrayReply kStrayReplies[] = {
    {"name in another case", T_REPLY, "deluser"},
    {"name with the multiplexing prefix", T_REPLY, "cli:delUser"},
    {"empty name", T_REPLY, ""},
    {"name of another method", T_REPLY, "getUsers"},
    {"name one letter longer", T_REPLY, "delUsers"},
    {"type T_CALL", T_CALL, "delUser"},
    {"type T_ONEWAY", T_ONEWAY, "delUser"},
};

// Every stray reply is tried on both clients. The stray carries a valid CLIResult body with "ok",
// so leaving the record untouched proves the body was not read into it.
TEST(CliClients, RefuseAReplyOfTheWrongTypeOrNamePromptly) {
  for (const StrayReply& stray : kStrayReplies) {
    for (const Client& c : Client::both()) {
      SCOPED_TRACE(std::string(stray.what) + ", " + c.kind);
      // Reads on this connection may wait up to three seconds for data. Any client that waited for
      // a better reply would take visibly longer than the prompt refusal expectPromptInvalidData
      // demands.
      c.connection->readWait = std::chrono::seconds(3);
      ScriptedServer server;
      server.answerWith(*c.connection, stray.type, cliResultBody(false), std::string(stray.name));
      CLIResult result;
      result.errorNumber = 42;
      expectPromptInvalidData([&] { c.client->delUser(result, "t", "u"); });
      EXPECT_EQ(42, result.errorNumber);
      EXPECT_EQ("", result.message);
      // Zero unread bytes means the stray message, body included, was drained before the error was
      // raised.
      EXPECT_EQ(0u, c.connection->bytesUnread());
    }
  }
}

// The first reply is named getUsers and is refused. The second call must then read its own reply,
// so nothing of the refused message may stay in the connection.
TEST(CliSyncClient, StaysInStepAfterARefusedReply) {
  Client c = Client::sync();
  ScriptedServer server;
  server.answerWith(*c.connection, T_REPLY, cliResultBody(false), std::string("getUsers"));
  CLIResult result;
  // The refusal surfaces as TProtocolException, the type that carries the INVALID_DATA code
  // checked in the test above.
  EXPECT_THROW(c.client->delUser(result, "t", "u"), TProtocolException);
  server.answerWith(*c.connection, T_REPLY, cliResultBody(false));
  c.client->delUser(result, "t", "u");
  EXPECT_EQ("ok", result.message);
}

// The concurrent client's calls answered out of order: each call ends with
// its own result.
TEST(CliConcurrentClient, MatchesRepliesThatComeOutOfOrder) {
  // The cast reaches the concurrent client's separate send_ and recv_ methods, which the
  // VantorixCLIServiceIf interface does not offer.
  Client c = Client::concurrent();
  auto& client = dynamic_cast<VantorixCLIServiceConcurrentClient&>(*c.client);
  const int32_t delUserId = client.send_delUser("t", "alice");
  const int32_t getUsersId = client.send_getUsers("t");
  // The replies below are matched to calls by these ids, so equal ids would make the test
  // meaningless.
  ASSERT_NE(delUserId, getUsersId);

  // The getUsers reply carries errorNumber 1 and a second user named bob. Those values could only
  // reach getUsersResult if the reply went to the right call.
  UsersResult users;
  users.errorNumber = 1;
  users.users.resize(2);
  users.users[1].name = "bob";
  VantorixCLIService_getUsers_result getUsersReply;
  getUsersReply.success = users;
  // __isset.success must be set by hand. Without it the written result would omit field 0, and the
  // client would report a missing result, as the first client test expects.
  getUsersReply.__isset.success = true;
  CLIResult deleted;
  deleted.message = "deleted";
  VantorixCLIService_delUser_result delUserReply;
  delUserReply.success = deleted;
  delUserReply.__isset.success = true;

  CLIResult delUserResult;
  UsersResult getUsersResult;
  // The delUser receive is started first, yet the getUsers reply is supplied before the delUser
  // reply. Each recv is still expected to fill only its own record.
  receiveOutOfOrder(
      *c.connection, [&] { client.recv_delUser(delUserResult, delUserId); },
      message("getUsers", T_REPLY, getUsersId,
              encoded([&](TProtocol& p) { getUsersReply.write(&p); })),
      [&] { client.recv_getUsers(getUsersResult, getUsersId); },
      message("delUser", T_REPLY, delUserId,
              encoded([&](TProtocol& p) { delUserReply.write(&p); })));

  EXPECT_EQ(1, getUsersResult.errorNumber);
  ASSERT_EQ(2u, getUsersResult.users.size());
  EXPECT_EQ("bob", getUsersResult.users[1].name);
  EXPECT_EQ("deleted", delUserResult.message);
  // Both replies were consumed, so nothing was read twice or left behind.
  EXPECT_EQ(0u, c.connection->bytesUnread());
}

// Each interface method is mocked, so the generated processor can dispatch any call to it. Results
// travel back either through the first reference argument, set with SetArgReferee<0>, or, for
// ping, as the return value.
class MockHandler : public VantorixCLIServiceIf {
 public:
  MOCK_METHOD(void, getVersion, (VersionInfo&), (override));
  MOCK_METHOD(void, logon, (std::string&, const LoginAuthInfo&, const bool), (override));
  MOCK_METHOD(void, addUser,
              (AddUserResult&, const std::string&, const VXUser&, const std::vector<std::string>&),
              (override));
  MOCK_METHOD(void, delUser, (CLIResult&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, addGroup, (CLIResult&, const std::string&, const VXGroup&), (override));
  MOCK_METHOD(void, delGroup, (CLIResult&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, addUserToGroup,
              (CLIResult&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, removeUserFromGroup,
              (CLIResult&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, enableUser, (CLIResult&, const std::string&, const std::string&, const bool),
              (override));
  MOCK_METHOD(void, setUserPassword,
              (CLIResult&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, getUser, (UserResult&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, getUsers, (UsersResult&, const std::string&), (override));
  MOCK_METHOD(void, getGroup, (GroupResult&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, getGroups, (GroupsResult&, const std::string&), (override));
  MOCK_METHOD(int32_t, ping, (const int32_t), (override));
};

using ClientAndProcessor = service_test::ClientAndProcessor<Cli, MockHandler>;
using Processor = MockedProcessor<Cli, MockHandler>;

TEST(CliClientAndProcessor, CarryArgumentsAndResultsBothWays) {
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    // wired connects this client to a generated processor over a fresh MockHandler, so every call
    // below makes a full round trip.
    ClientAndProcessor wired(c);
    MockHandler& handler = *wired.handler;
    VantorixCLIServiceIf& client = *c.client;

    VXUser user;
    user.name = "alice";
    user.__set_groups({"staff"});
    AddUserResult added;
    added.addedGroups = {"staff", "wheel"};
    // The matchers check the user's name and group list, and also that __isset.groups survived the
    // trip. __set_groups set it on the sending side. The empty string between staff and wheel must
    // arrive as an element of its own, giving three elements.
    EXPECT_CALL(handler, addUser(_, "token",
                                 AllOf(Field(&VXUser::name, "alice"),
                                       Field(&VXUser::groups, ElementsAre("staff")),
                                       Truly([](const VXUser& u) { return u.__isset.groups; })),
                                 ElementsAre("staff", "", "wheel")))
        .WillOnce(SetArgReferee<0>(added));
    AddUserResult addResult;
    client.addUser(addResult, "token", user, {"staff", "", "wheel"});
    EXPECT_EQ(added.addedGroups, addResult.addedGroups);

    CLIResult refused;
    refused.errorNumber = -5;
    refused.message = "locked";
    // A negative errorNumber and a false bool must round-trip unchanged, alongside the message.
    EXPECT_CALL(handler, enableUser(_, "token", "bob", false)).WillOnce(SetArgReferee<0>(refused));
    CLIResult enableResult;
    client.enableUser(enableResult, "token", "bob", false);
    EXPECT_EQ(-5, enableResult.errorNumber);
    EXPECT_EQ("locked", enableResult.message);

    LoginAuthInfo auth;
    auth.userName = "admin";
    auth.domain = ".";
    // The LoginAuthInfo fields must arrive as sent. The session string comes back through the
    // first reference argument.
    EXPECT_CALL(handler, logon(_,
                               AllOf(Field(&LoginAuthInfo::userName, "admin"),
                                     Field(&LoginAuthInfo::domain, ".")),
                               true))
        .WillOnce(SetArgReferee<0>(std::string("session")));
    std::string session;
    client.logon(session, auth, true);
    EXPECT_EQ("session", session);

    VersionInfo version;
    version.version = 1;
    // The flag is set together with its __isset mark, and both are checked on arrival. A value
    // that arrived without its mark would fail the check at 588.
    version.__isset.isLinuxUserManagmentSupported = true;
    version.isLinuxUserManagmentSupported = true;
    EXPECT_CALL(handler, getVersion(_)).WillOnce(SetArgReferee<0>(version));
    VersionInfo versionResult;
    client.getVersion(versionResult);
    EXPECT_EQ(1, versionResult.version);
    EXPECT_TRUE(versionResult.__isset.isLinuxUserManagmentSupported);
    EXPECT_TRUE(versionResult.isLinuxUserManagmentSupported);

    // ping is the one method whose result comes back as a return value rather than an out
    // argument.
    EXPECT_CALL(handler, ping(3)).WillOnce(Return(-9));
    EXPECT_EQ(-9, client.ping(3));
  }
}

// What a handler throws, and what reaches the caller.
TEST(CliClientAndProcessor, HandlerExceptionsReachTheCaller) {
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    ClientAndProcessor wired(c);
    MockHandler& handler = *wired.handler;

    // delUser declares Unauthorized, so the caller gets Unauthorized itself.
    EXPECT_CALL(handler, delUser(_, _, _)).WillOnce(Throw(Unauthorized()));
    CLIResult result;
    EXPECT_THROW(c.client->delUser(result, "t", "u"), Unauthorized);

    // gMock tries the newest expectation first, so this one serves the second call. The earlier
    // one is already used up by its single WillOnce.
    EXPECT_CALL(handler, delUser(_, _, _)).WillOnce(Throw(std::runtime_error("disk full")));
    // An undeclared std::runtime_error reaches the caller as TApplicationException of type
    // UNKNOWN, carrying the handler's what() text.
    TApplicationException x = applicationErrorOf([&] { c.client->delUser(result, "t", "u"); });
    EXPECT_EQ(TApplicationException::UNKNOWN, x.getType());
    EXPECT_STREQ("disk full", x.what());

    // getVersion and ping declare nothing: Unauthorized travels as text.
    EXPECT_CALL(handler, getVersion(_)).WillOnce(Throw(Unauthorized()));
    VersionInfo version;
    // x is reused for each case. getVersion declares no exception, so even Unauthorized is turned
    // into UNKNOWN with only its what() text.
    x = applicationErrorOf([&] { c.client->getVersion(version); });
    EXPECT_EQ(TApplicationException::UNKNOWN, x.getType());
    EXPECT_STREQ(Unauthorized().what(), x.what());

    // A TProtocolException thrown inside the handler is treated like any other handler failure:
    // UNKNOWN, with its text.
    EXPECT_CALL(handler, ping(_))
        .WillOnce(Throw(TProtocolException(TProtocolException::SIZE_LIMIT)));
    x = applicationErrorOf([&] { c.client->ping(1); });
    EXPECT_EQ(TApplicationException::UNKNOWN, x.getType());
    EXPECT_STREQ(TProtocolException(TProtocolException::SIZE_LIMIT).what(), x.what());
  }
}

// The stack of the CLI programs: the reply check above the multiplexing
// protocol, a server that multiplexes by service name.
TEST(CliClientAndProcessor, WorkThroughTheMultiplexedStack) {
  // StrictMock fails the test on any handler call not expected below. The processor is registered
  // under the service name "cli".
  auto handler = std::make_shared<StrictMock<MockHandler>>();
  MultiplexedStack<Cli> stack("cli", std::make_shared<VantorixCLIServiceProcessor>(handler));

  // No action is given, so getUsers leaves the result at its default. Only the dispatch is
  // checked.
  EXPECT_CALL(*handler, getUsers(_, "t"));
  UsersResult users;
  stack.client.getUsers(users, "t");
  EXPECT_CALL(*handler, ping(4)).WillOnce(Return(4));
  EXPECT_EQ(4, stack.client.ping(4));
  // callNames holds the names as they crossed the wire. Each carries the "cli:" prefix, yet the
  // handler still saw plain getUsers and ping.
  EXPECT_EQ((std::vector<std::string>{"cli:getUsers", "cli:ping"}), stack.callNames);
}

// Argument structs for hand-built calls.
const std::string kPingTwoArgs = bytes({0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00});

// An argument struct with a nested struct holding a list of strings and
// another struct: an unknown method's arguments must be skipped whole.
const std::string kNestedArgs = encoded([](TProtocol& p) {
  // Three levels of nesting: a struct holding a list of two strings and a struct with an i32. A
  // processor that skipped only the outer field would leave bytes behind, and the ping that
  // follows would be misread.
  p.writeStructBegin("args");
  p.writeFieldBegin("a", apache::thrift::protocol::T_STRUCT, 1);
  p.writeStructBegin("inner");
  p.writeFieldBegin("l", apache::thrift::protocol::T_LIST, 1);
  p.writeListBegin(apache::thrift::protocol::T_STRING, 2);
  p.writeString("x");
  p.writeString("y");
  p.writeListEnd();
  p.writeFieldEnd();
  p.writeFieldBegin("s", apache::thrift::protocol::T_STRUCT, 2);
  p.writeStructBegin("deeper");
  p.writeFieldBegin("i", apache::thrift::protocol::T_I32, 1);
  p.writeI32(3);
  p.writeFieldEnd();
  p.writeFieldStop();
  p.writeStructEnd();
  p.writeFieldEnd();
  p.writeFieldStop();
  p.writeStructEnd();
  p.writeFieldEnd();
  p.writeFieldStop();
  p.writeStructEnd();
});

// Each name differs from a real method by case, by the multiplexing prefix, by being empty, or by
// not existing at all. The plain processor has no multiplexer, so "cli:getVersion" is unknown
// here. The sequence ids include negative and zero.
TEST(CliProcessor, AnswersAnUnknownMethodUnderTheNameReceivedAndGoesOn) {
  const struct {
    const char* name;
    int32_t seqid;
  } unknown[] = {
      {"nosuch", 7}, {"GetVersion", -3}, {"getversion", 0}, {"cli:getVersion", 7}, {"", 1}};
  for (const auto& u : unknown) {
    SCOPED_TRACE(u.name);
    Processor p;
    EXPECT_CALL(*p.handler, ping(2)).WillOnce(Return(2));
    // One stream holds the unknown call followed by a ping with id 9, and exactly two replies must
    // come back.
    std::vector<std::string> replies =
        serveAll(p.processor, message(u.name, T_CALL, u.seqid, kNestedArgs) +
                                  message("ping", T_CALL, 9, kPingTwoArgs));
    ASSERT_EQ(2u, replies.size());
    // The answer must echo the received name and sequence id as they were, not a corrected name.
    expectUnknownMethodAnswer(replies[0], u.name, u.seqid);
    // The arguments were skipped whole: the next call is read correctly.
    EXPECT_EQ(replies[1],
              message("ping", T_REPLY, 9, bytes({0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00})));
  }
}

// A message typed T_ONEWAY is still answered with a T_REPLY, echoing the name and sequence id. The
// ids tried are zero, negative and the largest int32.
TEST(CliProcessor, ServesAOneWayMessageLikeACallAndEchoesTheSequenceId) {
  Processor p;
  // WillRepeatedly covers the three loop rounds with a single expectation.
  EXPECT_CALL(*p.handler, ping(2)).WillRepeatedly(Return(-1));
  for (int32_t seqid : {0, -7, 2147483647}) {
    SplitMessage reply =
        splitMessage(serve(p.processor, message("ping", T_ONEWAY, seqid, kPingTwoArgs)));
    EXPECT_EQ("ping", reply.header.name);
    EXPECT_EQ(T_REPLY, reply.header.type);
    EXPECT_EQ(seqid, reply.header.seqid);
    // The body must carry the handler's -1 as ping's success value.
    EXPECT_EQ(bytes({0x08, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), reply.body);
  }
}

TEST(CliProcessor, RefusesAReplyOrExceptionMessageWithoutAnswering) {
  // A capture-less lambda is needed because setOutputFunction takes a plain function pointer. The
  // diagnostic therefore reaches the local string through the static pointer sink.
  std::string diagnostic;
  static std::string* sink;
  sink = &diagnostic;
  apache::thrift::GlobalOutput.setOutputFunction([](const char* text) { *sink = text; });
  for (auto type : {T_REPLY, T_EXCEPTION}) {
    Processor p;
    bool handled = true;
    // handled starts true, so reading false proves the processor set it. Nothing at all is written
    // back.
    EXPECT_EQ("", serve(p.processor, message("ping", type, 1, kPingTwoArgs), &handled));
    EXPECT_FALSE(handled);
    // The diagnostic names the message type by its number, produced by std::to_string.
    EXPECT_EQ("received invalid message type " + std::to_string(type) + " from client", diagnostic);
  }
  // The default output function is put back for later tests. The checks above use EXPECT, not
  // ASSERT, so this line is always reached.
  apache::thrift::GlobalOutput.setOutputFunction(apache::thrift::TOutput::errorTimeWrapper);
}

TEST(CliProcessor, CallsTheEventHandlerHooksInOrder) {
  // fn is the "Service.method" name the hooks receive. The same call bytes, with sequence id 3,
  // are served three times.
  const std::string fn = "VantorixCLIService.delUser";
  const std::string call = message("delUser", T_CALL, 3, encoded([](TProtocol& p) {
                                     VantorixCLIService_delUser_args args;
                                     args.authToken = "t";
                                     args.user = "u";
                                     args.write(&p);
                                   }));

  // A result, the declared exception, and a failure of the handler.
  Processor p;
  // recordHooks installs an event handler that records hook names in order, the byte counts seen
  // and any context mismatch.
  auto hooks = p.recordHooks();
  // The chained actions answer the three serves in turn: a normal return, the declared
  // Unauthorized, then an undeclared runtime_error.
  EXPECT_CALL(*p.handler, delUser(_, "t", "u"))
      .WillOnce(Return())
      .WillOnce(Throw(Unauthorized()))
      .WillOnce(Throw(std::runtime_error("disk full")));

  std::string reply = serve(p.processor, call);
  EXPECT_EQ(hooksOfReply(fn), hooks->calls);
  // The read count must equal the whole call message and the write count the whole reply.
  EXPECT_EQ(call.size(), hooks->bytesRead);
  EXPECT_EQ(reply.size(), hooks->bytesWritten);

  // The record is cleared before each serve, so each comparison sees only that call's hooks.
  hooks->calls.clear();
  reply = serve(p.processor, call);
  EXPECT_EQ(hooksOfReply(fn), hooks->calls);
  // The declared exception follows the same hook sequence as a normal reply. The reply carries
  // field 1 alone, with no success field.
  EXPECT_EQ(message("delUser", T_REPLY, 3, kUnauthorizedOnly), reply) << "field 1 alone";

  hooks->calls.clear();
  reply = serve(p.processor, call);
  // The undeclared error takes the handler-error sequence, and the reply becomes a T_EXCEPTION
  // message.
  EXPECT_EQ(hooksOfHandlerError(fn), hooks->calls);
  EXPECT_EQ(T_EXCEPTION, splitMessage(reply).header.type);

  hooks->calls.clear();
  serve(p.processor, message("nosuch", T_CALL, 3, kEmptyStruct));
  // An unknown method is answered without calling any hook. Across all four serves, the context
  // passed between hooks stayed consistent.
  EXPECT_TRUE(hooks->calls.empty()) << "no hook for an unknown method";
  EXPECT_FALSE(hooks->contextMismatch);
}

// The same call is served by a processor with an event handler and one without. The reply bytes
// must be identical, so the hooks only observe.
TEST(CliProcessor, AnswersAlikeWithoutAnEventHandler) {
  const std::string call = message("ping", T_CALL, 5, kPingTwoArgs);
  Processor plain;
  Processor hooked;
  hooked.recordHooks();
  EXPECT_CALL(*plain.handler, ping(2)).WillOnce(Return(6));
  EXPECT_CALL(*hooked.handler, ping(2)).WillOnce(Return(6));
  EXPECT_EQ(serve(hooked.processor, call), serve(plain.processor, call));
}

// A handler factory that counts what it hands out and gets back.
using CountingHandlerFactory =
    service_test::CountingHandlerFactory<VantorixCLIServiceIfFactory, MockHandler>;

TEST(CliProcessorFactory, HandsEachHandlerBackOnceWhenItsProcessorGoes) {
  // The counting factory records how many handlers it handed out and which ones came back. Both
  // counts are checked around the processor's lifetime.
  auto handlers = std::make_shared<CountingHandlerFactory>();
  VantorixCLIServiceProcessorFactory factory(handlers);
  apache::thrift::TConnectionInfo connection;

  // getProcessor asks the handler factory for exactly one handler per processor.
  std::shared_ptr<apache::thrift::TProcessor> processor = factory.getProcessor(connection);
  EXPECT_EQ(1, handlers->handedOut);
  EXPECT_CALL(*handlers->handler, ping(2)).WillOnce(Return(4));
  EXPECT_EQ(message("ping", T_REPLY, 1, bytes({0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00})),
            serve(*processor, message("ping", T_CALL, 1, kPingTwoArgs)));
  // While the processor lives, its handler stays out. It comes back only when the processor's last
  // reference is dropped.
  EXPECT_TRUE(handlers->returned.empty());
  processor.reset();
  EXPECT_EQ(std::vector<VantorixCLIServiceIf*>{handlers->handler.get()}, handlers->returned);

  // With giveNull set, the factory hands out a null handler. Dropping that processor must not add
  // an entry to returned.
  handlers->giveNull = true;
  factory.getProcessor(connection).reset();
  EXPECT_EQ(1u, handlers->returned.size()) << "a null handler is never handed back";
}

// Two processors from a singleton handler factory share one handler, which serves both pings. That
// is why the StrictMock expects ping twice.
TEST(CliProcessorFactory, SingletonFactoryServesOneHandlerToAll) {
  auto handler = std::make_shared<StrictMock<MockHandler>>();
  VantorixCLIServiceProcessorFactory factory(
      std::make_shared<VantorixCLIServiceIfSingletonFactory>(handler));
  apache::thrift::TConnectionInfo connection;
  auto first = factory.getProcessor(connection);
  auto second = factory.getProcessor(connection);
  EXPECT_CALL(*handler, ping(2)).Times(2).WillRepeatedly(Return(1));
  serve(*first, message("ping", T_CALL, 1, kPingTwoArgs));
  serve(*second, message("ping", T_CALL, 1, kPingTwoArgs));
  first.reset();
  second.reset();
  // After both processors are dropped, only this test and the singleton factory hold the handler,
  // for a use count of 2. So neither processor kept its reference.
  EXPECT_EQ(2, handler.use_count()) << "held here and by the singleton factory";
}

}  // namespace
