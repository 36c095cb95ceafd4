// The generated admin service, both clients against hand-built replies and
// against the generated processor, through in-memory transports.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thrift/TToString.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include "VantorixService.h"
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

using namespace kelvora::thrift;
using namespace service_test;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_ONEWAY;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using kelvora::thrift::common::CertInfo;
using kelvora::thrift::common::LoginAuthInfo;
using kelvora::thrift::common::saveUserDatabaseException;
using kelvora::thrift::common::Unauthorized;
using kelvora::thrift::common::VXUserDatabase;
using testing::_;
using testing::AllOf;
using testing::Field;
using testing::Return;
using testing::SetArgReferee;
using testing::StrictMock;
using testing::Throw;

// The debug texts of the admin records.
TEST(AdminWireTypes, PrintAsNamePairs) {
  VersionInfo version;
  version.version = 1;
  // Only this optional flag is marked set, so it prints as a value; the other optional flags print
  // as <null>.
  version.__set_isCLISupported(true);
  KDCProxyInfo kdc;
  kdc.active = true;
  kdc.kdcProxies = {"a", "b"};
  WOLProxy proxy;
  // 40000 does not fit in the i16 field; the cast wraps it to 40000 - 65536 = -25536, the value
  // the expected text shows.
  proxy.port = static_cast<int16_t>(40000);

  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {apache::thrift::to_string(ServerInfo()),
       "ServerInfo(gatewayDisabled=0, webAccessDisabled=0, tesselClientDisabled=<null>)"},
      {apache::thrift::to_string(backupResult()),
       "backupResult(error=0, filename=, errorMsg=<null>)"},
      {apache::thrift::to_string(checkPortResult()), "checkPortResult(success=0, errorMsg=<null>)"},
      {apache::thrift::to_string(proxy), "WOLProxy(id=0, lastUpdated=0, host=, port=-25536)"},
      {apache::thrift::to_string(kdc),
       "KDCProxyInfo(active=1, deactivationMessage=, kdcProxies=[a, b])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, c.text);
  // version is an i8 and prints as a character, so 1 appears as the byte \x01 rather than the
  // digit. Only the start of the text and the isCLISupported entry are checked, leaving the rest
  // of the long VersionInfo text open.
  EXPECT_EQ(0u, apache::thrift::to_string(version).find(
                    "VersionInfo(version=\x01, isGatewaySupported=<null>"));
  EXPECT_NE(std::string::npos, apache::thrift::to_string(version).find("isCLISupported=1"));
}

// Optional fields go out only when set; a default ServerConfig writes its
// eight default fields and nothing else.
TEST(AdminWireTypes, WriteOptionalFieldsOnlyWhenSet) {
  // Reads back only the field ids of an encoded struct, skipping each value by its wire type, so
  // the check follows exactly what write() emitted.
  auto fieldIds = [](const std::string& data) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    buffer->write(reinterpret_cast<const uint8_t*>(data.data()),
                  static_cast<uint32_t>(data.size()));
    auto p = binaryOver(buffer);
    std::string name;
    apache::thrift::protocol::TType type;
    int16_t id;
    std::vector<int16_t> ids;
    p->readStructBegin(name);
    // The loop ends at the T_STOP marker that closes the struct.
    for (p->readFieldBegin(name, type, id); type != apache::thrift::protocol::T_STOP;
         p->readFieldBegin(name, type, id)) {
      ids.push_back(id);
      p->skip(type);
      p->readFieldEnd();
    }
    return ids;
  };
  // A default ServerConfig writes fields 1 to 8 and none of its optional fields from 11 up.
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8}),
            fieldIds(encoded([](TProtocol& p) { ServerConfig().write(&p); })));
  AllData all;
  // Assigning the member directly does not raise its isset flag, so the optional backupInfo (field
  // 4) is still left out.
  all.backupInfo.manualBackups = 2;
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3}),
            fieldIds(encoded([&](TProtocol& p) { all.write(&p); })));
  // __set_ raises the flag, and field 4 now appears.
  all.__set_backupInfo(all.backupInfo);
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}),
            fieldIds(encoded([&](TProtocol& p) { all.write(&p); })));
  VersionInfo version;
  version.__set_version(1);
  // __set_version leaves __isset.version false, yet field 1 is still written, because a
  // non-optional field goes out regardless of its flag.
  EXPECT_FALSE(version.__isset.version);
  EXPECT_EQ((std::vector<int16_t>{1}), fieldIds(encoded([&](TProtocol& p) { version.write(&p); })));
}

// The records of the service as a server declares them: every id, name,
// IDL type and requiredness, read off what the generated code writes. A
// mismatch here is a protocol mismatch with real servers.
TEST(AdminWireTypes, MatchTheServersDeclarations) {
  const struct {
    std::string declared;
    std::string expected;
  } cases[] = {
      {declarationOf<UpdateInformation>(),
       "UpdateInformation { 1: string hashedOSID, 2: string software, 3: string vendor, 4: string "
       "kernelType, "
       "5: string kernelVersion, 6: string platform, 7: string platformVersion, 8: string arch, "
       "9: string version, 10: string branch, 11: string productDate, 12: string filterBranches }"},
      {declarationOf<ServerConfig>([](ServerConfig& c) {
         // Every optional flag is raised so the write reaches each optional field and the
         // declaration lists all of them.
         auto& f = c.__isset;
         f.update = f.sslConfig = f.adminIpRanges = f.networkEventsLogEnabled =
             f.networkEventsFileName = true;
         f.networkEventsMask = f.overwriteHostname = f.reverseProxyIps = f.tesselClientDisabled =
             true;
         f.webLogonDisabled = f.webLogonCustomApp = f.webLogonCustomAppPath = f.wolEnabled = true;
         f.backupEnabled = f.automaticBackupEnabed = f.automaticBackupMaxFiles = true;
         f.automaticBackupInterval = f.serverID = f.kdcProxyEnabled = true;
       }),
       "ServerConfig { 1: i16 port, 2: string cookiesha256key, 3: string cipher, 4: i64 "
       "lastUpdated, "
       "5: bool webAccessDisabled, 6: bool gatewayDisabled, 7: string operatingSystem, 8: string "
       "version, "
       "11: optional UpdateInformation update, 12: optional SSLConfig sslConfig, "
       "13: optional list<string> adminIpRanges, 14: optional bool networkEventsLogEnabled, "
       "15: optional string networkEventsFileName, 16: optional i32 networkEventsMask, "
       "17: optional string overwriteHostname, 18: optional list<string> reverseProxyIps, "
       "19: optional bool tesselClientDisabled, 20: optional i8 webLogonDisabled, "
       "21: optional bool webLogonCustomApp, 22: optional string webLogonCustomAppPath, "
       "23: optional bool wolEnabled, 24: optional bool backupEnabled, 25: optional bool "
       "automaticBackupEnabed, "
       "26: optional i32 automaticBackupMaxFiles, 27: optional i32 automaticBackupInterval, "
       "28: optional string serverID, 29: optional bool kdcProxyEnabled }"},
      {declarationOf<ServerInfo>([](ServerInfo& i) { i.__isset.tesselClientDisabled = true; }),
       "ServerInfo { 16: bool gatewayDisabled, 17: bool webAccessDisabled, 26: optional bool "
       "tesselClientDisabled }"},
      {declarationOf<VersionInfo>([](VersionInfo& v) {
         auto& f = v.__isset;
         f.isGatewaySupported = f.isWebAccessSupported = f.isUserManagementSupported = true;
         f.isWebAccessAddonOrbilineSuppored = f.isWorkstationConfigInterfaceSupported =
             f.isPortDisabled = true;
         f.isCertDisabled = f.isMFASupported = f.isAdvancedSecuritySupported = f.isCLISupported =
             true;
         f.isNPSSupported = f.isWOLSupported = f.isTesselClientSupported = f.isBackupSupported =
             true;
         f.isCheckPortSupported = f.isKDCProxySupported = true;
       }),
       "VersionInfo { 1: i8 version, 2: optional bool isGatewaySupported, 3: optional bool "
       "isWebAccessSupported, "
       "4: optional bool isUserManagementSupported, 5: optional bool "
       "isWebAccessAddonOrbilineSuppored, "
       "6: optional bool isWorkstationConfigInterfaceSupported, 7: optional bool isPortDisabled, "
       "8: optional bool isCertDisabled, 9: optional bool isMFASupported, "
       "11: optional bool isAdvancedSecuritySupported, 13: optional bool isCLISupported, "
       "14: optional bool isNPSSupported, 15: optional bool isWOLSupported, "
       "16: optional bool isTesselClientSupported, 18: optional bool isBackupSupported, "
       "19: optional bool isCheckPortSupported, 20: optional bool isKDCProxySupported }"},
      {declarationOf<WOLEntry>(),
       "WOLEntry { 1: i32 id, 2: i64 lastUpdated, 3: string HostIP, 4: string MACAddress, 5: "
       "string SecureOnPW }"},
      {declarationOf<WOLProxy>(),
       "WOLProxy { 1: i32 id, 2: i64 lastUpdated, 3: string host, 4: i16 port }"},
      {declarationOf<BackupInfo>(),
       "BackupInfo { 1: i32 upgradeBackups, 2: i32 automaticBackups, 3: i32 manualBackups, "
       "4: string backupDirectory, 5: list<string> backupFiles }"},
      {declarationOf<KDCProxyInfo>(),
       "KDCProxyInfo { 1: bool active, 2: string deactivationMessage, 3: list<string> kdcProxies "
       "}"},
      {declarationOf<AllData>([](AllData& d) {
         // One element per list and both optional flags raised, so the write reaches every field
         // and element type that the expected text names.
         d.wolEntries.resize(1);
         d.wolProxies.resize(1);
         d.__isset.backupInfo = d.__isset.kdcProxyInfo = true;
       }),
       "AllData { 1: ServerConfig serverConfig, 2: list<WOLEntry> wolEntries, 3: list<WOLProxy> "
       "wolProxies, "
       "4: optional BackupInfo backupInfo, 5: optional KDCProxyInfo kdcProxyInfo }"},
      {declarationOf<backupResult>([](backupResult& r) { r.__isset.errorMsg = true; }),
       "backupResult { 1: bool error, 2: string filename, 3: optional string errorMsg }"},
      {declarationOf<checkPortResult>([](checkPortResult& r) { r.__isset.errorMsg = true; }),
       "checkPortResult { 1: bool success, 2: optional string errorMsg }"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, c.declared);
}

// Every method as a server declares it: the call the client sends (never
// oneway), its argument struct, and the result struct with its declared
// exceptions.
TEST(AdminClients, CallEveryMethodAsTheServerDeclaresIt) {
  using C = VantorixServiceClient;
  // The result shape shared by the string-returning methods: success at id 0, Unauthorized at id
  // 1.
  const std::string stringResultWithUa = " { 0: string success, 1: Unauthorized ua }";
  const struct {
    std::string call;
    std::string result;
    std::string expectedCall;
    std::string expectedResult;
  } cases[] = {
      {callDeclarationOf<C>([](C& c) { c.send_getVersion(); }),
       resultDeclarationOf<VantorixService_getVersion_result>(),
       "call getVersion: VantorixService_getVersion_pargs { }",
       "VantorixService_getVersion_result { 0: VersionInfo success }"},
      {callDeclarationOf<C>([](C& c) { c.send_logon(LoginAuthInfo(), true); }),
       resultDeclarationOf<VantorixService_logon_result>(),
       "call logon: VantorixService_logon_pargs { 1: LoginAuthInfo authinfo, 2: bool AdminAccess }",
       "VantorixService_logon_result" + stringResultWithUa},
      {callDeclarationOf<C>([](C& c) { c.send_createSelfSignedCertificate("t", "h"); }),
       resultDeclarationOf<VantorixService_createSelfSignedCertificate_result>(),
       "call createSelfSignedCertificate: VantorixService_createSelfSignedCertificate_pargs { "
       "1: string authToken, 2: string certHostName }",
       "VantorixService_createSelfSignedCertificate_result" + stringResultWithUa},
      {callDeclarationOf<C>(
           [](C& c) { c.send_uploadCertificatePEM("t", "c", "k", "ch", "cp", "kp", "chp"); }),
       resultDeclarationOf<VantorixService_uploadCertificatePEM_result>(),
       "call uploadCertificatePEM: VantorixService_uploadCertificatePEM_pargs { 1: string "
       "authToken, "
       "2: string certfile, 3: string keyfile, 4: string chainfile, 5: string certpassword, "
       "6: string keypassword, 7: string chainpassword }",
       "VantorixService_uploadCertificatePEM_result" + stringResultWithUa},
      {callDeclarationOf<C>([](C& c) { c.send_uploadCertificatePFX("t", "c", "p"); }),
       resultDeclarationOf<VantorixService_uploadCertificatePFX_result>(),
       "call uploadCertificatePFX: VantorixService_uploadCertificatePFX_pargs { 1: string "
       "authToken, "
       "2: string certfile, 3: string password }",
       "VantorixService_uploadCertificatePFX_result" + stringResultWithUa},
      {callDeclarationOf<C>([](C& c) { c.send_getCertificateInfo("t"); }),
       resultDeclarationOf<VantorixService_getCertificateInfo_result>(),
       "call getCertificateInfo: VantorixService_getCertificateInfo_pargs { 1: string authToken }",
       "VantorixService_getCertificateInfo_result { 0: CertInfo success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_downloadCertificate("t"); }),
       resultDeclarationOf<VantorixService_downloadCertificate_result>(),
       "call downloadCertificate: VantorixService_downloadCertificate_pargs { 1: string authToken "
       "}",
       "VantorixService_downloadCertificate_result" + stringResultWithUa},
      {callDeclarationOf<C>([](C& c) { c.send_downloadChain("t"); }),
       resultDeclarationOf<VantorixService_downloadChain_result>(),
       "call downloadChain: VantorixService_downloadChain_pargs { 1: string authToken }",
       "VantorixService_downloadChain_result" + stringResultWithUa},
      {callDeclarationOf<C>([](C& c) { c.send_downloadCertificateAsDER("t"); }),
       resultDeclarationOf<VantorixService_downloadCertificateAsDER_result>(),
       "call downloadCertificateAsDER: VantorixService_downloadCertificateAsDER_pargs { 1: string "
       "authToken }",
       "VantorixService_downloadCertificateAsDER_result" + stringResultWithUa},
      {callDeclarationOf<C>([](C& c) { c.send_getAllData("t"); }),
       resultDeclarationOf<VantorixService_getAllData_result>(),
       "call getAllData: VantorixService_getAllData_pargs { 1: string authToken }",
       "VantorixService_getAllData_result { 0: AllData success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_saveAllData("t", AllData()); }),
       resultDeclarationOf<VantorixService_saveAllData_result>(),
       "call saveAllData: VantorixService_saveAllData_pargs { 1: string authToken, 2: AllData data "
       "}",
       "VantorixService_saveAllData_result { 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_checkPort("t", 443); }),
       resultDeclarationOf<VantorixService_checkPort_result>(),
       "call checkPort: VantorixService_checkPort_pargs { 1: string authToken, 2: i16 port }",
       "VantorixService_checkPort_result { 0: checkPortResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_getInfo("t"); }),
       resultDeclarationOf<VantorixService_getInfo_result>(),
       "call getInfo: VantorixService_getInfo_pargs { 1: string authToken }",
       "VantorixService_getInfo_result { 0: ServerInfo success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_manualBackup("t"); }),
       resultDeclarationOf<VantorixService_manualBackup_result>(),
       "call manualBackup: VantorixService_manualBackup_pargs { 1: string authToken }",
       "VantorixService_manualBackup_result { 0: backupResult success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_getUserDatabase("t"); }),
       resultDeclarationOf<VantorixService_getUserDatabase_result>(),
       "call getUserDatabase: VantorixService_getUserDatabase_pargs { 1: string authToken }",
       "VantorixService_getUserDatabase_result { 0: VXUserDatabase success, 1: Unauthorized ua }"},
      {callDeclarationOf<C>([](C& c) { c.send_saveUserDatabase("t", VXUserDatabase(), true); }),
       resultDeclarationOf<VantorixService_saveUserDatabase_result>(),
       "call saveUserDatabase: VantorixService_saveUserDatabase_pargs { 1: string authToken, "
       "2: VXUserDatabase config, 3: bool resetAllData }",
       "VantorixService_saveUserDatabase_result { 1: Unauthorized ua, 2: saveUserDatabaseException "
       "sude }"},
      {callDeclarationOf<C>([](C& c) { c.send_ping(7); }),
       resultDeclarationOf<VantorixService_ping_result>(),
       "call ping: VantorixService_ping_pargs { 1: i32 pong }",
       "VantorixService_ping_result { 0: i32 success }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expectedCall, c.call);
    EXPECT_EQ(c.expectedResult, c.result);
  }
}

// The generated classes of the service, for the helpers in idl/service_test/.
struct Admin {
  using If = VantorixServiceIf;
  using Client = VantorixServiceClient;
  using ConcurrentClient = VantorixServiceConcurrentClient;
  using Processor = VantorixServiceProcessor;
};

// Clients built on the reply check as the token tool builds its own.
using Client = TestClient<Admin>;
using Method = service_test::Method<Admin>;

// Every method of the service, called with some arguments.
const std::vector<Method>& allMethods() {
  using If = VantorixServiceIf;
  // Built once on first use and shared by the tests. The two flags follow the result declarations
  // above: the first is true exactly for methods with a success field, the second exactly for
  // those that declare Unauthorized.
  static const std::vector<Method> methods = {
      {"getVersion", true, false,
       [](If& c) {
         VersionInfo r;
         c.getVersion(r);
       }},
      {"logon", true, true,
       [](If& c) {
         std::string r;
         c.logon(r, LoginAuthInfo(), false);
       }},
      {"createSelfSignedCertificate", true, true,
       [](If& c) {
         std::string r;
         c.createSelfSignedCertificate(r, "t", "h");
       }},
      {"uploadCertificatePEM", true, true,
       [](If& c) {
         std::string r;
         c.uploadCertificatePEM(r, "t", "c", "k", "ch", "cp", "kp", "chp");
       }},
      {"uploadCertificatePFX", true, true,
       [](If& c) {
         std::string r;
         c.uploadCertificatePFX(r, "t", "c", "p");
       }},
      {"getCertificateInfo", true, true,
       [](If& c) {
         CertInfo r;
         c.getCertificateInfo(r, "t");
       }},
      {"downloadCertificate", true, true,
       [](If& c) {
         std::string r;
         c.downloadCertificate(r, "t");
       }},
      {"downloadChain", true, true,
       [](If& c) {
         std::string r;
         c.downloadChain(r, "t");
       }},
      {"downloadCertificateAsDER", true, true,
       [](If& c) {
         std::string r;
         c.downloadCertificateAsDER(r, "t");
       }},
      {"getAllData", true, true,
       [](If& c) {
         AllData r;
         c.getAllData(r, "t");
       }},
      {"saveAllData", false, true, [](If& c) { c.saveAllData("t", AllData()); }},
      {"checkPort", true, true,
       [](If& c) {
         checkPortResult r;
         c.checkPort(r, "t", 443);
       }},
      {"getInfo", true, true,
       [](If& c) {
         ServerInfo r;
         c.getInfo(r, "t");
       }},
      {"manualBackup", true, true,
       [](If& c) {
         backupResult r;
         c.manualBackup(r, "t");
       }},
      {"getUserDatabase", true, true,
       [](If& c) {
         VXUserDatabase r;
         c.getUserDatabase(r, "t");
       }},
      {"saveUserDatabase", false, true,
       [](If& c) { c.saveUserDatabase("t", VXUserDatabase(), true); }},
      {"ping", true, false, [](If& c) { c.ping(7); }},
  };
  return methods;
}

// Result-struct bodies built field by field: a string result, the two
// declared exceptions, in any combination.
std::string resultBody(const char* success, bool unauthorized, const char* sudeReason) {
  // Writes the result struct by hand so tests can send combinations a generated handler never
  // produces, such as a success together with an exception.
  return encoded([&](TProtocol& p) {
    p.writeStructBegin("result");
    // A null pointer leaves the field out entirely, which is how a reply without success or
    // without an exception is expressed.
    if (success) {
      p.writeFieldBegin("success", apache::thrift::protocol::T_STRING, 0);
      p.writeString(success);
      p.writeFieldEnd();
    }
    if (unauthorized) {
      p.writeFieldBegin("ua", apache::thrift::protocol::T_STRUCT, 1);
      Unauthorized().write(&p);
      p.writeFieldEnd();
    }
    if (sudeReason) {
      p.writeFieldBegin("sude", apache::thrift::protocol::T_STRUCT, 2);
      saveUserDatabaseException sude;
      sude.reason = sudeReason;
      sude.write(&p);
      p.writeFieldEnd();
    }
    p.writeFieldStop();
    p.writeStructEnd();
  });
}

TEST(AdminClients, FrameEveryCallUnderItsBareNameAndReportAMissingResult) {
  // Runs the shared check over all seventeen entries of allMethods.
  expectEveryCallUnderItsBareNameAndAMissingResult(allMethods());
}

TEST(AdminClients, ThrowTheDeclaredExceptionAndSkipAnUndeclaredOne) {
  expectUnauthorizedOnlyWhereDeclared(allMethods());
}

TEST(AdminClients, TestTheOutcomeInOrderResultThenUnauthorizedThenSude) {
  // Each client kind from Client::both() runs the same script; SCOPED_TRACE names the kind when a
  // check fails.
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    ScriptedServer server;
    // A reply carrying only sude makes the void saveUserDatabase throw it with its reason.
    server.answerWith(*c.connection, T_REPLY, resultBody(nullptr, false, "disk full"));
    try {
      c.client->saveUserDatabase("t", VXUserDatabase(), false);
      ADD_FAILURE() << "no exception";
    } catch (const saveUserDatabaseException& x) {
      EXPECT_EQ("disk full", x.reason);
    }

    // With both Unauthorized and sude present, Unauthorized is what the caller sees.
    server.answerWith(*c.connection, T_REPLY, resultBody(nullptr, true, "disk full"));
    EXPECT_THROW(c.client->saveUserDatabase("t", VXUserDatabase(), false), Unauthorized);

    // A success field outranks an Unauthorized in the same reply: the session is set and nothing
    // is thrown.
    server.answerWith(*c.connection, T_REPLY, resultBody("session", true, nullptr));
    std::string session;
    EXPECT_NO_THROW(c.client->logon(session, LoginAuthInfo(), true));
    EXPECT_EQ("session", session);
  }
}

TEST(AdminClients, PassOnTheServersExceptionReplyWhateverItsName) {
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    ScriptedServer server;
    // The exception reply carries the name vx:logon rather than logon, and it still reaches the
    // caller as the server's TApplicationException.
    server.answerWith(*c.connection, T_EXCEPTION,
                      exceptionBody(TApplicationException(TApplicationException::UNKNOWN_METHOD,
                                                          "no such thing")),
                      std::string("vx:logon"));
    std::string session = "kept";
    TApplicationException x =
        applicationErrorOf([&] { c.client->logon(session, LoginAuthInfo(), true); });
    EXPECT_EQ(TApplicationException::UNKNOWN_METHOD, x.getType());
    EXPECT_STREQ("no such thing", x.what());
    // An exception leaves the output parameter as it was.
    EXPECT_EQ("kept", session);
  }
}

TEST(AdminSyncClient, TakesAReplyWhateverItsSequenceId) {
  Client c = Client::sync();
  // The reply is supplied at flush time with sequence id -12, which matches nothing sent, and the
  // sync client still accepts it.
  c.connection->onFlush = [](TestConnection& conn) {
    conn.takeWritten();
    conn.supply(message("logon", T_REPLY, -12, resultBody("s", false, nullptr)));
  };
  std::string session;
  c.client->logon(session, LoginAuthInfo(), true);
  EXPECT_EQ("s", session);
}

// Replies that do not answer a logon call: each must end the call with
// INVALID_DATA at once, having consumed the stray message.
const StrayReply kStrayReplies[] = {
    {"name in another case", T_REPLY, "Logon"},
    {"name with the multiplexing prefix", T_REPLY, "vx:logon"},
    {"empty name", T_REPLY, ""},
    {"name of another method", T_REPLY, "getVersion"},
    {"type T_CALL", T_CALL, "logon"},
    {"type T_ONEWAY", T_ONEWAY, "logon"},
};

TEST(AdminClients, RefuseAReplyOfTheWrongTypeOrNamePromptly) {
  for (const StrayReply& stray : kStrayReplies) {
    for (const Client& c : Client::both()) {
      SCOPED_TRACE(std::string(stray.what) + ", " + c.kind);
      c.connection->readWait = std::chrono::seconds(3);
      ScriptedServer server;
      server.answerWith(*c.connection, stray.type, resultBody("stray", false, nullptr),
                        std::string(stray.name));
      std::string session = "kept";
      // Each stray reply must end the call with INVALID_DATA without touching session. Reading it
      // to the end keeps the transport on a message boundary for whatever call comes next.
      expectPromptInvalidData([&] { c.client->logon(session, LoginAuthInfo(), true); });
      EXPECT_EQ("kept", session);
      EXPECT_EQ(0u, c.connection->bytesUnread());
    }
  }
}

TEST(AdminSyncClient, StaysInStepAfterARefusedReply) {
  Client c = Client::sync();
  ScriptedServer server;
  // A reply named after another method answers this logon call.
  server.answerWith(*c.connection, T_REPLY, resultBody("stray", false, nullptr),
                    std::string("getVersion"));
  std::string session;
  EXPECT_THROW(c.client->logon(session, LoginAuthInfo(), true), TProtocolException);
  // The following correct reply is read cleanly, which shows the refused one left no bytes in the
  // way.
  server.answerWith(*c.connection, T_REPLY, resultBody("session", false, nullptr));
  c.client->logon(session, LoginAuthInfo(), true);
  EXPECT_EQ("session", session);
}

TEST(AdminConcurrentClient, MatchesRepliesThatComeOutOfOrder) {
  Client c = Client::concurrent();
  // send_ and recv_ are reached through the concurrent class directly, since the test must hold
  // each sequence id between the two steps.
  auto& client = dynamic_cast<VantorixServiceConcurrentClient&>(*c.client);
  const int32_t logonId = client.send_logon(LoginAuthInfo(), true);
  const int32_t pingId = client.send_ping(5);
  // Each recv_ can only find its own reply if the two ids differ.
  ASSERT_NE(logonId, pingId);

  std::string session;
  int32_t pong = 0;
  // The ping reply is supplied before the logon reply, although logon was sent first; each recv_
  // must still take the reply that carries its own sequence id.
  receiveOutOfOrder(
      *c.connection, [&] { client.recv_logon(session, logonId); },
      message("ping", T_REPLY, pingId, bytes({0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00})),
      [&] { pong = client.recv_ping(pingId); },
      message("logon", T_REPLY, logonId, resultBody("session", false, nullptr)));

  EXPECT_EQ(6, pong);
  EXPECT_EQ("session", session);
  EXPECT_EQ(0u, c.connection->bytesUnread());
}

// Mocks every service method so tests can script a return or a throw for each call.
class MockHandler : public VantorixServiceIf {
 public:
  MOCK_METHOD(void, getVersion, (VersionInfo&), (override));
  MOCK_METHOD(void, logon, (std::string&, const LoginAuthInfo&, const bool), (override));
  MOCK_METHOD(void, createSelfSignedCertificate,
              (std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, uploadCertificatePEM,
              (std::string&, const std::string&, const std::string&, const std::string&,
               const std::string&, const std::string&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, uploadCertificatePFX,
              (std::string&, const std::string&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, getCertificateInfo, (CertInfo&, const std::string&), (override));
  MOCK_METHOD(void, downloadCertificate, (std::string&, const std::string&), (override));
  MOCK_METHOD(void, downloadChain, (std::string&, const std::string&), (override));
  MOCK_METHOD(void, downloadCertificateAsDER, (std::string&, const std::string&), (override));
  MOCK_METHOD(void, getAllData, (AllData&, const std::string&), (override));
  MOCK_METHOD(void, saveAllData, (const std::string&, const AllData&), (override));
  MOCK_METHOD(void, checkPort, (checkPortResult&, const std::string&, const int16_t), (override));
  MOCK_METHOD(void, getInfo, (ServerInfo&, const std::string&), (override));
  MOCK_METHOD(void, manualBackup, (backupResult&, const std::string&), (override));
  MOCK_METHOD(void, getUserDatabase, (VXUserDatabase&, const std::string&), (override));
  MOCK_METHOD(void, saveUserDatabase, (const std::string&, const VXUserDatabase&, const bool),
              (override));
  MOCK_METHOD(int32_t, ping, (const int32_t), (override));
};

using ClientAndProcessor = service_test::ClientAndProcessor<Admin, MockHandler>;
using Processor = MockedProcessor<Admin, MockHandler>;

TEST(AdminClientAndProcessor, CarryArgumentsAndResultsBothWays) {
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    // Each call below travels from the client through the generated processor to the mocked
    // handler and back.
    ClientAndProcessor wired(c);
    MockHandler& handler = *wired.handler;
    VantorixServiceIf& client = *c.client;

    VersionInfo version;
    version.version = 1;
    version.__set_isCLISupported(true);
    EXPECT_CALL(handler, getVersion(_)).WillOnce(SetArgReferee<0>(version));
    VersionInfo versionResult;
    client.getVersion(versionResult);
    EXPECT_EQ(1, versionResult.version);
    EXPECT_TRUE(versionResult.__isset.isCLISupported);
    EXPECT_TRUE(versionResult.isCLISupported);
    // A flag the handler never set stays unset at the client.
    EXPECT_FALSE(versionResult.__isset.isWOLSupported);

    LoginAuthInfo auth;
    auth.userName = "admin";
    auth.domain = "CORP";
    // The password holds non-ASCII bytes, which must arrive byte for byte.
    auth.password = "p\xC3\xA4ss";
    EXPECT_CALL(handler, logon(_,
                               AllOf(Field(&LoginAuthInfo::userName, "admin"),
                                     Field(&LoginAuthInfo::domain, "CORP"),
                                     Field(&LoginAuthInfo::password, "p\xC3\xA4ss")),
                               false))
        .WillOnce(SetArgReferee<0>(std::string("session")));
    std::string session;
    client.logon(session, auth, false);
    EXPECT_EQ("session", session);

    // Certificates travel as strings, any byte included.
    const std::string der("\x30\x82\x00\xFF", 4);
    EXPECT_CALL(handler, uploadCertificatePEM(_, "t", "c", "k", "", "cp", "kp", der))
        .WillOnce(SetArgReferee<0>(der));
    std::string uploaded;
    client.uploadCertificatePEM(uploaded, "t", "c", "k", "", "cp", "kp", der);
    EXPECT_EQ(der, uploaded);

    // A port above 32767 travels as the negative i16 of the same bits.
    checkPortResult open;
    open.success = true;
    // The handler is expected to see -25536 because 40000 - 65536 = -25536 in sixteen bits.
    EXPECT_CALL(handler, checkPort(_, "t", static_cast<int16_t>(-25536)))
        .WillOnce(SetArgReferee<0>(open));
    checkPortResult checked;
    client.checkPort(checked, "t", static_cast<int16_t>(40000));
    EXPECT_TRUE(checked.success);

    // A void method with no exception returns normally.
    EXPECT_CALL(handler, saveAllData("t", _));
    EXPECT_NO_THROW(client.saveAllData("t", AllData()));
  }
}

TEST(AdminClientAndProcessor, HandlerExceptionsReachTheCaller) {
  for (const Client& c : Client::both()) {
    SCOPED_TRACE(c.kind);
    ClientAndProcessor wired(c);
    MockHandler& handler = *wired.handler;

    // Declared exceptions reach the caller as their own types.
    EXPECT_CALL(handler, logon(_, _, _)).WillOnce(Throw(Unauthorized()));
    std::string session;
    EXPECT_THROW(c.client->logon(session, LoginAuthInfo(), true), Unauthorized);

    saveUserDatabaseException sude;
    sude.reason = "read-only";
    EXPECT_CALL(handler, saveUserDatabase(_, _, true)).WillOnce(Throw(sude));
    try {
      c.client->saveUserDatabase("t", VXUserDatabase(), true);
      ADD_FAILURE() << "no exception";
    } catch (const saveUserDatabaseException& x) {
      EXPECT_EQ("read-only", x.reason);
    }

    // An undeclared exception arrives as TApplicationException UNKNOWN carrying its what() text.
    EXPECT_CALL(handler, getInfo(_, _)).WillOnce(Throw(std::runtime_error("gone")));
    ServerInfo info;
    TApplicationException x = applicationErrorOf([&] { c.client->getInfo(info, "t"); });
    EXPECT_EQ(TApplicationException::UNKNOWN, x.getType());
    EXPECT_STREQ("gone", x.what());

    // ping does not declare Unauthorized, so even that type comes back as UNKNOWN, carrying
    // Unauthorized's what() text.
    EXPECT_CALL(handler, ping(_)).WillOnce(Throw(Unauthorized()));
    x = applicationErrorOf([&] { c.client->ping(1); });
    EXPECT_EQ(TApplicationException::UNKNOWN, x.getType());
    EXPECT_STREQ(Unauthorized().what(), x.what());
  }
}

// The stack of the token tool: the reply check above the multiplexing
// protocol, a server that multiplexes by service name.
TEST(AdminClientAndProcessor, WorkThroughTheMultiplexedStack) {
  // StrictMock fails the test on any handler call not expected below.
  auto handler = std::make_shared<StrictMock<MockHandler>>();
  // The processor is registered under "vx", the same prefix the client puts before each call name.
  MultiplexedStack<Admin> stack("vx", std::make_shared<VantorixServiceProcessor>(handler));

  EXPECT_CALL(*handler, getVersion(_));
  VersionInfo version;
  stack.client.getVersion(version);
  EXPECT_CALL(*handler, logon(_, _, true)).WillOnce(SetArgReferee<0>(std::string("s")));
  std::string session;
  stack.client.logon(session, LoginAuthInfo(), true);
  EXPECT_EQ("s", session);
  // The names are recorded as sent on the wire, prefix included, and in call order.
  EXPECT_EQ((std::vector<std::string>{"vx:getVersion", "vx:logon"}), stack.callNames);
}

TEST(AdminProcessor, AnswersAnUnknownMethodUnderTheNameReceivedAndGoesOn) {
  // A prefixed name, names that differ only in case and a made-up name are all unknown to the bare
  // processor.
  for (const char* name : {"vx:logon", "GetVersion", "getversion", "nosuch"}) {
    SCOPED_TRACE(name);
    Processor p;
    EXPECT_CALL(*p.handler, ping(5)).WillOnce(Return(6));
    // The body is valid logon arguments, so only the name makes the call unknown.
    const std::string call = encoded([](TProtocol& pr) {
      VantorixService_logon_args args;
      args.authinfo.userName = "u";
      args.write(&pr);
    });
    // The ping follows the unknown call in the same input, so the processor must consume the
    // unknown call's body to reach it.
    std::vector<std::string> replies = serveAll(
        p.processor,
        message(name, T_CALL, 7, call) +
            message("ping", T_CALL, 8, bytes({0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00})));
    // Two calls in, two replies out: the unknown name does not stop the processor.
    ASSERT_EQ(2u, replies.size());
    // The answer keeps the name exactly as received, with sequence id 7.
    expectUnknownMethodAnswer(replies[0], name, 7);
    EXPECT_EQ(message("ping", T_REPLY, 8, bytes({0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00})),
              replies[1]);
  }
}

TEST(AdminProcessor, AnswersAVoidMethodWithAnEmptyResultAndADeclaredExceptionAlone) {
  Processor p;
  // The recorded hooks let each reply be compared with the sequence of callbacks the processor
  // fires for it.
  auto hooks = p.recordHooks();
  const std::string call = message("saveUserDatabase", T_CALL, 4, encoded([](TProtocol& pr) {
                                     VantorixService_saveUserDatabase_args args;
                                     args.write(&pr);
                                   }));
  saveUserDatabaseException sude;
  sude.reason = "r";
  // Three calls script the three outcomes in order: normal return, declared exception, undeclared
  // exception.
  EXPECT_CALL(*p.handler, saveUserDatabase(_, _, false))
      .WillOnce(Return())
      .WillOnce(Throw(sude))
      .WillOnce(Throw(std::runtime_error("gone")));

  const std::string fn = "VantorixService.saveUserDatabase";
  // Success for a void method is a T_REPLY whose result struct is empty.
  EXPECT_EQ(message("saveUserDatabase", T_REPLY, 4, kEmptyStruct), serve(p.processor, call));
  EXPECT_EQ(hooksOfReply(fn), hooks->calls);
  // The read count must equal the whole call message.
  EXPECT_EQ(call.size(), hooks->bytesRead);

  hooks->calls.clear();
  // A declared exception goes out as a normal T_REPLY carrying only the sude field, not as
  // T_EXCEPTION.
  EXPECT_EQ(message("saveUserDatabase", T_REPLY, 4, resultBody(nullptr, false, "r")),
            serve(p.processor, call));
  EXPECT_EQ(hooksOfReply(fn), hooks->calls);

  hooks->calls.clear();
  // An undeclared exception is answered with T_EXCEPTION under the bare method name and takes the
  // handler-error hook sequence.
  SplitMessage failed = splitMessage(serve(p.processor, call));
  EXPECT_EQ(T_EXCEPTION, failed.header.type);
  EXPECT_EQ("saveUserDatabase", failed.header.name);
  EXPECT_STREQ("gone", applicationException(failed.body).what());
  EXPECT_EQ(hooksOfHandlerError(fn), hooks->calls);
  EXPECT_FALSE(hooks->contextMismatch);
}

using CountingHandlerFactory =
    service_test::CountingHandlerFactory<VantorixServiceIfFactory, MockHandler>;

TEST(AdminProcessorFactory, HandsEachHandlerBackOnceWhenItsProcessorGoes) {
  auto handlers = std::make_shared<CountingHandlerFactory>();
  VantorixServiceProcessorFactory factory(handlers);
  apache::thrift::TConnectionInfo connection;
  // Each getProcessor takes one handler from the factory, so two processors mean two hand-outs.
  auto first = factory.getProcessor(connection);
  auto second = factory.getProcessor(connection);
  EXPECT_EQ(2, handlers->handedOut);
  EXPECT_CALL(*handlers->handler, ping(5)).WillOnce(Return(1));
  // Serving a call in between shows that use alone does not hand the handler back.
  serve(*first,
        message("ping", T_CALL, 1, bytes({0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00})));
  first.reset();
  // Destroying one processor returns exactly one handler; the second comes back at the second
  // reset.
  EXPECT_EQ(1u, handlers->returned.size());
  second.reset();
  // The counting factory hands out the same handler each time, so its pointer appears twice.
  EXPECT_EQ((std::vector<VantorixServiceIf*>{handlers->handler.get(), handlers->handler.get()}),
            handlers->returned);
}

}  // namespace
