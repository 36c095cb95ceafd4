// The test server itself, reached over real TLS by Thrift's own client
// stack and by curl: both services, keep-alive, the record of calls, the
// 404 for other paths and every misbehaviour; and VTRXtestServer, the
// program: ready as soon as its port opens, what it announces, its
// certificate folder, its help, version, option refusals and start
// failures.
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/THttpClient.h>
#include <thrift/transport/TSSLSocket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "VantorixCLIService.h"
#include "VantorixService.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

using apache::thrift::transport::TTransportException;
using kelvora::thrift::common::Unauthorized;
using testserver::Misbehaviour;

// One verified TLS connection (chain and host name) with a multiplexed
// binary protocol on it. The CLI client dials 127.0.0.1 as the tokens of the
// tests do, the admin client localhost: the certificate names both.
struct ThriftStack {
  std::shared_ptr<apache::thrift::transport::TSSLSocketFactory> factory;
  std::shared_ptr<apache::thrift::transport::THttpClient> http;
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;

  // Builds the stack bottom up: a TLS factory that trusts only caFile, a socket to host:port, HTTP
  // framing with path, then a binary protocol tagged with the service name. Failures of
  // verification surface at the first call, not here, as the tests below expect.
  ThriftStack(const std::string& caFile, const std::string& host, uint16_t port,
              const std::string& path, const std::string& service, int receiveTimeoutMs = 10000) {
    using namespace apache::thrift::transport;
    factory = std::make_shared<TSSLSocketFactory>(SSLTLS);
    factory->loadTrustedCertificates(caFile.c_str());
    // Turns on verification of the server's chain; without it a client trusting another CA would
    // still connect.
    factory->authenticate(true);
    // The default access manager compares the certificate's names with the host dialled;
    // ClientsCheckTheHostName relies on its refusal.
    factory->access(std::make_shared<DefaultClientAccessManager>());
    std::shared_ptr<TSSLSocket> socket = factory->createSocket(host, port);
    // Bounds each read in milliseconds, so a server that never answers fails the call instead of
    // hanging the test.
    socket->setRecvTimeout(receiveTimeoutMs);
    // The host:port given here is what the server records as the call's host, checked in the first
    // test.
    http = std::make_shared<THttpClient>(socket, host + ":" + std::to_string(port), path);
    protocol = std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(
        std::make_shared<apache::thrift::protocol::TBinaryProtocol>(http), service);
    http->open();
  }
  // Closing the HTTP transport closes the socket under it, so each test's connection ends when its
  // client goes out of scope.
  ~ThriftStack() { http->close(); }
};

struct CliClient : ThriftStack {
  kelvora::thrift::cli::VantorixCLIServiceClient client;
  // The base is built before client, so protocol is already set when the generated client takes
  // it.
  CliClient(const std::string& caFile, uint16_t port, int receiveTimeoutMs = 10000)
      : ThriftStack(caFile, "127.0.0.1", port, "/thrift/cli/v1/binary", "cli", receiveTimeoutMs),
        client(protocol) {}
};

struct AdminClient : ThriftStack {
  kelvora::thrift::VantorixServiceClient client;
  AdminClient(const std::string& caFile, uint16_t port)
      : ThriftStack(caFile, "localhost", port, "/thrift/binary", "vx"), client(protocol) {}
};

using TestServerTest = ServerTest;

// One client makes four calls; a single accepted connection at the end shows that all four shared
// it.
TEST_F(TestServerTest, CliServiceServesTheDatabaseOnOneKeptAliveConnection) {
  // The demo seed holds three users, demo1 first in groups Users then Admins, and two groups.
  server().database().seedDemo();
  CliClient cli(caFile(), port());

  kelvora::thrift::cli::VersionInfo version;
  cli.client.getVersion(version);
  EXPECT_EQ(version.version, 1);
  EXPECT_TRUE(version.__isset.isLinuxUserManagmentSupported);
  EXPECT_TRUE(version.isLinuxUserManagmentSupported);

  kelvora::thrift::cli::UsersResult users;
  cli.client.getUsers(users, session());
  ASSERT_EQ(users.users.size(), 3u);
  EXPECT_EQ(users.users[0].name, "demo1");
  EXPECT_EQ(users.users[0].groups, (std::vector<std::string>{"Users", "Admins"}));

  kelvora::thrift::cli::UserResult missing;
  // An unknown user is an ordinary result with an error number and message, not an exception.
  cli.client.getUser(missing, session(), "ghost");
  EXPECT_EQ(missing.errorNumber, testserver::kUserNotFound);
  EXPECT_EQ(missing.message, "user 'ghost' does not exist");

  kelvora::thrift::cli::CLIResult deleted;
  cli.client.delUser(deleted, session(), "demo2");
  EXPECT_EQ(deleted.errorNumber, 0);
  EXPECT_FALSE(server().database().storedUser("demo2"));

  EXPECT_EQ(server().acceptedConnections(), 1);
  // The record lists calls in order, with their arguments as text, the connection number, Host
  // header, path and multiplexed service name.
  std::vector<testserver::RecordedCall> calls = server().calls().calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].text(), "getVersion()");
  EXPECT_EQ(calls[3].text(), "delUser(authToken=" + session() + ", user=demo2)");
  for (const auto& call : calls) {
    EXPECT_EQ(call.connection, 1);
    EXPECT_EQ(call.host, "127.0.0.1:" + std::to_string(port()));
    EXPECT_EQ(call.path, "/thrift/cli/v1/binary");
    EXPECT_EQ(call.service, "cli");
  }
}

// A kept reply far larger than a TLS record goes out whole, again and again,
// and the connection carries on after it.
TEST_F(TestServerTest, PreparedRepliesGoOutWholeOnAKeptAliveConnection) {
  // 5000 users make the getUsers reply span many TLS records.
  server().database().seedNumberedUsers(5000);
  server().preparedReplies().enable(true);
  CliClient cli(caFile(), port());

  kelvora::thrift::cli::UsersResult first, again;
  cli.client.getUsers(first, session());
  cli.client.getUsers(again, session());
  ASSERT_EQ(first.users.size(), 5000u);
  ASSERT_EQ(again.users.size(), first.users.size());
  // Comparing every name, not only the count, catches a kept reply that went out cut short or
  // reordered.
  for (std::size_t i = 0; i < first.users.size(); ++i)
    ASSERT_EQ(again.users[i].name, first.users[i].name) << i;
  kelvora::thrift::cli::VersionInfo version;
  cli.client.getVersion(version);
  EXPECT_EQ(version.version, 1);
  EXPECT_EQ(server().acceptedConnections(), 1);
}

// A session the server does not accept is refused as the service refuses
// it, with the declared Unauthorized; the next call on the connection, with
// a session it accepts, is answered.
TEST_F(TestServerTest, UnknownSessionIsRefusedAsUnauthorized) {
  server().database().seedDemo();
  CliClient cli(caFile(), port());
  kelvora::thrift::cli::GroupsResult groups;
  EXPECT_THROW(cli.client.getGroups(groups, "not-a-session"), Unauthorized);
  kelvora::thrift::cli::CLIResult deleted;
  // An empty session is refused the same way as an unknown one.
  EXPECT_THROW(cli.client.delUser(deleted, "", "demo1"), Unauthorized);
  EXPECT_TRUE(server().database().storedUser("demo1")) << "a refused call changed nothing";
  cli.client.getGroups(groups, session());
  EXPECT_EQ(0, groups.errorNumber);
  EXPECT_EQ(2u, groups.groups.size());
}

TEST_F(TestServerTest, AdminServiceLogsAdministratorsOnIntoUsableSessions) {
  // Registers an administrator by domain, name and password; logon checks against these.
  server().accounts().addAdministrator("CORP", "admin", "s3cret");
  AdminClient admin(caFile(), port());

  kelvora::thrift::VersionInfo version;
  admin.client.getVersion(version);
  EXPECT_EQ(version.version, 1);
  EXPECT_TRUE(version.__isset.isCLISupported && version.isCLISupported);

  kelvora::thrift::common::LoginAuthInfo credentials;
  credentials.__set_domain("CORP");
  credentials.__set_userName("admin");
  credentials.__set_password("wrong");
  std::string newSession;
  // A wrong password throws Unauthorized and yields no session.
  EXPECT_THROW(admin.client.logon(newSession, credentials, true), Unauthorized);
  credentials.__set_password("s3cret");
  admin.client.logon(newSession, credentials, true);
  EXPECT_TRUE(server().accounts().hasSession(newSession));

  // callsTo filters by service:method; back() takes the latest logon, the successful one.
  testserver::RecordedCall logon = server().calls().callsTo("vx:logon").back();
  EXPECT_EQ(logon.path, "/thrift/binary");
  // Struct arguments are recorded under dotted field names, and the password is kept as sent.
  EXPECT_EQ(logon.argument("authinfo.domain"), "CORP");
  EXPECT_EQ(logon.argument("authinfo.userName"), "admin");
  EXPECT_EQ(logon.argument("authinfo.password"), "s3cret");
  EXPECT_EQ(logon.argument("AdminAccess"), "true");

  // A queued session name is what the next successful logon hands out, so tests can pick the
  // token.
  server().accounts().queueSession("chosen");
  admin.client.logon(newSession, credentials, true);
  EXPECT_EQ(newSession, "chosen");
}

// curl sends a GET: an unknown path or one longer than a service path gets 404, and a service path
// gets 405 because it takes only POST.
TEST_F(TestServerTest, OtherPathsAndMethodsAreRefusedOverVerifiedTls) {
  struct Case {
    std::vector<std::string> request;
    std::string status;
  } cases[] = {
      {{"https://localhost:" + std::to_string(port()) + "/other"}, "404"},
      {{"https://127.0.0.1:" + std::to_string(port()) + "/thrift/cli/v1/binary/x"}, "404"},
      {{"https://localhost:" + std::to_string(port()) + "/thrift/binary"}, "405"},
  };
  for (const Case& c : cases) {
    // -o /dev/null drops the body and -w prints only the status code, so stdout is exactly the
    // three digits; curl still exits 0 on HTTP errors since -f is not given.
    std::vector<std::string> arguments{"-sS",       "--cacert", caFile(),      "-o",
                                       "/dev/null", "-w",       "%{http_code}"};
    arguments.insert(arguments.end(), c.request.begin(), c.request.end());
    ProcessResult curl = runProgram("curl", arguments, {}, "", std::chrono::seconds(30));
    ASSERT_TRUE(curl.exitedWith(0)) << curl.describe();
    EXPECT_EQ(curl.out, c.status) << c.request.back();
  }
}

// Each case breaks getVersion on both services at once: a version other than 1, the capability
// flag left unset, or set to false.
TEST_F(TestServerTest, CapabilityRefusals) {
  struct Case {
    Misbehaviour misbehaviour;
    int8_t version;
    bool flagSet;
    bool flag;
  } cases[] = {
      {Misbehaviour::versionNotOne(), 2, true, true},
      {Misbehaviour::capabilityUnset(), 1, false, false},
      {Misbehaviour::capabilityFalse(), 1, true, false},
  };
  for (const Case& c : cases) {
    // The loop relies on behave() clearing the previous case's misbehaviour before the next one is
    // set.
    server().behave();
    server().misbehave("cli:getVersion", c.misbehaviour);
    server().misbehave("vx:getVersion", c.misbehaviour);
    // Fresh clients per case; both are destroyed at the end of each iteration.
    CliClient cli(caFile(), port());
    kelvora::thrift::cli::VersionInfo cliVersion;
    cli.client.getVersion(cliVersion);
    EXPECT_EQ(cliVersion.version, c.version);
    EXPECT_EQ(cliVersion.__isset.isLinuxUserManagmentSupported, c.flagSet);
    EXPECT_EQ(cliVersion.isLinuxUserManagmentSupported, c.flag);

    AdminClient admin(caFile(), port());
    kelvora::thrift::VersionInfo adminVersion;
    admin.client.getVersion(adminVersion);
    EXPECT_EQ(adminVersion.version, c.version);
    EXPECT_EQ(adminVersion.__isset.isCLISupported, c.flagSet);
    EXPECT_EQ(adminVersion.isCLISupported, c.flag);
  }
}

TEST_F(TestServerTest, InjectedResultsLeaveTheDatabaseAlone) {
  server().database().seedDemo();
  CliClient cli(caFile(), port());
  kelvora::thrift::cli::CLIResult result;

  // The third argument names which delUser call, counting from 1, gets the misbehaviour: the first
  // gets error 17 with a message, the second 18 without one, the third Unauthorized.
  server().misbehave("cli:delUser", Misbehaviour::error(17, "locked by policy"), 1);
  server().misbehave("cli:delUser", Misbehaviour::error(18), 2);
  server().misbehave("cli:delUser", Misbehaviour::unauthorized(), 3);
  cli.client.delUser(result, session(), "demo1");
  EXPECT_EQ(result.errorNumber, 17);
  EXPECT_EQ(result.message, "locked by policy");
  cli.client.delUser(result, session(), "demo1");
  EXPECT_EQ(result.errorNumber, 18);
  EXPECT_EQ(result.message, "");
  EXPECT_THROW(cli.client.delUser(result, session(), "demo1"), Unauthorized);
  // None of the three injected answers reached the database, so demo1 is still stored.
  EXPECT_TRUE(server().database().storedUser("demo1"));

  cli.client.delUser(result, session(), "demo1");  // the fourth behaves
  EXPECT_EQ(result.errorNumber, 0);
  EXPECT_FALSE(server().database().storedUser("demo1"));
}

// Each case breaks only addUserToGroup, so getVersion first proves the connection works before the
// broken call.
TEST_F(TestServerTest, BrokenAnswersFailTheClientPromptly) {
  server().database().seedDemo();
  struct Case {
    const char* what;
    Misbehaviour misbehaviour;
  } cases[] = {
      {"drop", Misbehaviour::dropConnection()},
      {"http 500", Misbehaviour::http500()},
      {"silent", Misbehaviour::silent()},
  };
  for (const Case& c : cases) {
    server().behave();
    server().misbehave("cli:addUserToGroup", c.misbehaviour);
    // A one second receive timeout makes the silent case fail well inside the five second bound
    // below.
    CliClient cli(caFile(), port(), 1000);
    kelvora::thrift::cli::VersionInfo version;
    cli.client.getVersion(version);
    kelvora::thrift::cli::CLIResult result;
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(cli.client.addUserToGroup(result, session(), "demo2", "Admins"),
                 TTransportException)
        << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;

    // Even a call whose answer is dropped, failed or withheld is recorded with its arguments.
    testserver::RecordedCall call = server().calls().callsTo("cli:addUserToGroup").back();
    EXPECT_EQ(call.text(),
              "addUserToGroup(authToken=" + session() + ", username=demo2, groupname=Admins)")
        << c.what;
  }
  // No case added demo2 to Admins: the group holds only demo1, as the demo seed left it.
  EXPECT_EQ(server().database().storedGroup("Admins")->groupUsers,
            (std::vector<std::string>{"demo1"}));
}

TEST_F(TestServerTest, MuteServerLeavesEvenTheHandshakeUnanswered) {
  // A muted server accepts the TCP connection but never answers, not even the TLS handshake.
  server().mute(true);
  // The 500 ms timeout ends the handshake wait, so the first call throws a transport error.
  CliClient cli(caFile(), port(), 500);
  kelvora::thrift::cli::VersionInfo version;
  EXPECT_THROW(cli.client.getVersion(version), TTransportException);
  EXPECT_EQ(server().acceptedConnections(), 1);
  // Nothing was recorded because no request was ever read.
  EXPECT_TRUE(server().calls().calls().empty());
}

TEST_F(TestServerTest, ClientsVerifyTheCertificateAgainstTheCaFile) {
  // A second CA made in a subfolder belongs to no certificate the server uses.
  std::string otherFolder = temporaryFolder() + "/other";
  ASSERT_EQ(mkdir(otherFolder.c_str(), 0700), 0);
  std::string otherCa = testserver::writeTestCertificate(otherFolder).caFile;

  // The untrusting client is built without error; its first call fails verification while the
  // trusting one succeeds on the same server.
  CliClient untrusting(otherCa, port());
  kelvora::thrift::cli::VersionInfo version;
  EXPECT_THROW(untrusting.client.getVersion(version), TTransportException);
  CliClient trusting(caFile(), port());
  EXPECT_NO_THROW(trusting.client.getVersion(version));
}

class ServerForAnotherHostTest : public ServerTest {
  testserver::CertificateNames certificateNames() const override {
    return testserver::CertificateNames{{"otherhost"}, {}, ""};
  }
};

TEST_F(ServerForAnotherHostTest, ClientsCheckTheHostName) {
  CliClient cli(caFile(), port());
  kelvora::thrift::cli::VersionInfo version;
  try {
    cli.client.getVersion(version);
    ADD_FAILURE() << "a certificate for otherhost was accepted for 127.0.0.1";
  } catch (const TTransportException& error) {
    // The refusal is recognised by the word authorize in the exception text.
    EXPECT_NE(std::string(error.what()).find("authorize"), std::string::npos) << error.what();
  }
}

// Whether a TCP connection to 127.0.0.1:port is accepted (then closed).
bool portOpens(uint16_t port) {
  // A bare TCP probe on loopback; the descriptor is closed whether or not connect succeeded.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A folder of its own that VTRXtestServer gets as TMPDIR, so that the test
// sees every folder the program makes there.
class TestServerProgramTest : public testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the string then holds the created folder's name.
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vtrx-test-tmpdir-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tmpdir_ = pattern;
  }
  void TearDown() override {
    // Errors during removal are ignored, so cleanup never fails a test.
    std::error_code ignored;
    std::filesystem::remove_all(tmpdir_, ignored);
  }

  const std::string& tmpdir() const { return tmpdir_; }
  // Only TMPDIR is passed, so the program makes its own folders inside this test's folder.
  Environment environment() const { return {{"TMPDIR", tmpdir_}}; }
  // What the program left in its TMPDIR.
  std::vector<std::string> leftInTmpdir() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmpdir_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // The CA file the running server named, once it has printed all it prints.
  static std::string announcedCaFile(TerminalProgram& server) {
    // The administrator lines come last, so once one appears the cafile line is already out; an
    // empty string means the output never came.
    if (!server.waitForOutput("administrator: "))
      return "";
    const std::string& shown = server.output();
    // 8 is the length of "cafile: "; lines end in CRLF because the program writes to a terminal.
    const size_t start = shown.find("cafile: ") + 8;
    return shown.substr(start, shown.find("\r\n", start) - start);
  }

 private:
  std::string tmpdir_;
};

class TestServerProgramStopTest : public TestServerProgramTest,
                                  public testing::WithParamInterface<int> {};

// The folder holds the private key: it goes with the server, however it is
// stopped.
TEST_P(TestServerProgramStopTest, RemovesTheFolderItMadeWhenStopped) {
  TerminalProgram server(programPath("VTRXtestServer"), {}, environment());
  const std::string caFile = announcedCaFile(server);
  // The CA file sits in a folder named with the prefix vtrx-test-server- directly in TMPDIR, and
  // that folder is the only entry there.
  ASSERT_EQ(0u, caFile.find(tmpdir() + "/vtrx-test-server-")) << server.output();
  ASSERT_TRUE(std::filesystem::exists(caFile));
  EXPECT_EQ(1u, leftInTmpdir().size());

  // The parameter is the signal sent; every one must end the program with status 0 and take the
  // folder with it.
  server.signal(GetParam());
  const ProcessResult r = server.wait();
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_TRUE(leftInTmpdir().empty()) << leftInTmpdir().at(0);
}

INSTANTIATE_TEST_SUITE_P(Signals, TestServerProgramStopTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           // Names each instance by the signal's abbreviation, such as INT or
                           // TERM.
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(TestServerProgramTest, KeepsAFolderGivenWithCertDir) {
  const std::string given = tmpdir() + "/given";
  ASSERT_EQ(0, mkdir(given.c_str(), 0700));
  // With --cert-dir the files go in the given folder and no folder of its own is made.
  TerminalProgram server(programPath("VTRXtestServer"), {"--cert-dir", given}, environment());
  EXPECT_EQ(given + "/ca.pem", announcedCaFile(server)) << server.output();

  server.signal(SIGTERM);
  const ProcessResult r = server.wait();
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_TRUE(std::filesystem::exists(given + "/ca.pem"));
  EXPECT_TRUE(std::filesystem::exists(given + "/server-key.pem"));
  // After the stop the given folder remains with its key and CA, and nothing else was left in
  // TMPDIR.
  EXPECT_EQ(std::vector<std::string>{"given"}, leftInTmpdir());
}

// A folder given relative to where it starts is named from the root, so
// that the CA file it names serves from any folder.
TEST_F(TestServerProgramTest, NamesARelativeFolderFromTheRoot) {
  // The program names the folder by its canonical path, so the expected path is made canonical
  // too.
  const std::string given = std::filesystem::canonical(tmpdir()).string() + "/given";
  ASSERT_EQ(0, mkdir(given.c_str(), 0700));
  // bash runs with tmpdir as $1 and the program as $2; cd makes ./given/ relative, and exec
  // replaces the shell so the signal reaches the program itself.
  TerminalProgram server("bash",
                         {"-c", "cd \"$1\" && exec \"$2\" --cert-dir ./given/ --session s", "bash",
                          tmpdir(), programPath("VTRXtestServer")},
                         environment());
  ASSERT_TRUE(server.waitForOutput("administrator: admin\r\n")) << server.output();
  const std::string shown = server.output();
  EXPECT_EQ(given + "/ca.pem", announcedCaFile(server)) << shown;
  EXPECT_NE(std::string::npos, shown.find("\r\ncertificates: made in " + given + "\r\n")) << shown;

  // 6 is the length of "port: "; the port is read from the announcement because none was chosen.
  const size_t at = shown.find("port: ") + 6;
  const std::string port = shown.substr(at, shown.find("\r\n", at) - at);
  // Another program run from this test's own folder uses the announced CA file, proving the
  // absolute name serves elsewhere.
  const ProcessResult listing =
      runProgram(programPath("VTRXuserList"), {"-G"},
                 {{"VTRX_TOKEN", makeToken("127.0.0.1", std::stoi(port), "s")},
                  {"VTRX_CAFILE", announcedCaFile(server)}});
  EXPECT_TRUE(listing.exitedWith(0)) << listing.describe();
  EXPECT_EQ("Admins\nUsers\n", listing.out);

  server.signal(SIGTERM);
  const ProcessResult r = server.wait();
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
}

// Started again on the folder it used, the server keeps its certificate
// files: a client that trusts the first ca.pem connects to the second
// server. Files there that cannot serve are replaced, and it says why.
TEST_F(TestServerProgramTest, KeepsItsCertificateWhenStartedAgainOnItsFolder) {
  const std::string given = tmpdir() + "/given";
  ASSERT_EQ(0, mkdir(given.c_str(), 0700));
  const std::string firstCa = tmpdir() + "/first-ca.pem";
  // Starts the program on the shared folder and waits for the certificates line, which says
  // whether the files were made or reused.
  const auto start = [&](const std::string& certificatesLine) {
    auto server = std::make_unique<TerminalProgram>(
        programPath("VTRXtestServer"),
        std::vector<std::string>{"--cert-dir", given, "--session", "s"}, environment());
    EXPECT_TRUE(server->waitForOutput("certificates: " + certificatesLine + "\r\n"))
        << server->output();
    return server;
  };
  const auto stop = [](TerminalProgram& server) {
    server.signal(SIGTERM);
    const ProcessResult r = server.wait();
    EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  };
  // Lists groups against the running server while trusting the given CA file, not necessarily the
  // server's current one.
  const auto listGroupsTrusting = [&](TerminalProgram& server, const std::string& caFile) {
    const std::string shown = server.output();
    const size_t at = shown.find("port: ") + 6;
    const std::string port = shown.substr(at, shown.find("\r\n", at) - at);
    return runProgram(
        programPath("VTRXuserList"), {"-G"},
        {{"VTRX_TOKEN", makeToken("127.0.0.1", std::stoi(port), "s")}, {"VTRX_CAFILE", caFile}});
  };

  std::unique_ptr<TerminalProgram> first = start("made in " + given);
  // The first CA is copied before the stop, so the later starts can be checked against it.
  std::filesystem::copy_file(given + "/ca.pem", firstCa);
  stop(*first);

  std::unique_ptr<TerminalProgram> second = start("reused from " + given);
  const ProcessResult listing = listGroupsTrusting(*second, firstCa);
  EXPECT_TRUE(listing.exitedWith(0)) << listing.describe();
  EXPECT_NE(std::string::npos, listing.out.find("Users")) << listing.out;
  EXPECT_EQ("", listing.err);
  stop(*second);

  // An unreadable ca.pem makes the third start replace the files, and its line gives the reason.
  std::ofstream(given + "/ca.pem") << "garbage\n";
  std::unique_ptr<TerminalProgram> third =
      start("made in " + given + " (those there could not be reused: ca.pem holds no certificate)");
  const ProcessResult untrusted = listGroupsTrusting(*third, firstCa);
  // The new certificate is not signed by the first CA, so verification fails and the lister exits
  // 1.
  EXPECT_TRUE(untrusted.exitedWith(1)) << untrusted.describe();
  EXPECT_EQ(0u, untrusted.err.find("certificate verification of server '127.0.0.1:"))
      << untrusted.err;
  stop(*third);
}

// A script that waits for the port to open, rather than for the port line,
// finds the server ready: its users and sessions are in place before it
// listens. (Many users make the time before it listens long.)
TEST_F(TestServerProgramTest, ACallAsSoonAsThePortOpensIsAnswered) {
  const std::string given = tmpdir() + "/given";
  ASSERT_EQ(0, mkdir(given.c_str(), 0700));
  // The loopback port is picked free and passed on, so the test can poll it before any output
  // names it.
  const uint16_t port = LoopbackPort().port();
  TerminalProgram server(programPath("VTRXtestServer"),
                         {"--port", std::to_string(port), "--cert-dir", given, "--users", "300000",
                          "--session", "early-session"},
                         environment());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every millisecond for up to 60 seconds; the call below follows as soon as a connection
  // is accepted.
  while (!portOpens(port) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  CliClient cli(given + "/ca.pem", port);
  kelvora::thrift::cli::UserResult user;
  // Asking for the last numbered user, with the session given on the command line, shows that all
  // users and sessions were in place on the first accepted connection.
  cli.client.getUser(user, "early-session", "user300000");
  EXPECT_EQ(0, user.errorNumber) << user.message;
  EXPECT_EQ("user300000", user.user.name);
  // The port line can appear after the call is answered; the test only requires it eventually.
  EXPECT_TRUE(server.waitForOutput("port: " + std::to_string(port) + "\r\n")) << server.output();
}

// What it prints once ready: the address, the port, the CA file, where its
// certificate files come from, and each administrator's name as VTRXgetToken takes it (never the
// password).
TEST_F(TestServerProgramTest, AnnouncesItsAdministratorsByName) {
  const std::string given = tmpdir() + "/given";
  ASSERT_EQ(0, mkdir(given.c_str(), 0700));
  const uint16_t port = LoopbackPort().port();
  // The whole output, in order: administrators are shown as domain\name, or the bare name without
  // a domain, and no password appears.
  const std::string announcement =
      "VTRXtestServer listening on https://127.0.0.1:" + std::to_string(port) + "\r\n" +
      "port: " + std::to_string(port) + "\r\n" + "cafile: " + given + "/ca.pem\r\n" +
      "certificates: made in " + given + "\r\n" + "administrator: DEMO\\admin\r\n" +
      "administrator: admin\r\n";
  TerminalProgram server(programPath("VTRXtestServer"),
                         {"--port", std::to_string(port), "--cert-dir", given, "--admin",
                          "DEMO\\admin:demo-secret", "--admin", "admin:admin"},
                         environment());
  EXPECT_TRUE(server.waitForOutput(announcement)) << server.output();
  // Equality with the whole output proves nothing else was printed.
  EXPECT_EQ(announcement, server.output());

  AdminClient admin(given + "/ca.pem", port);
  kelvora::thrift::common::LoginAuthInfo credentials;
  credentials.__set_domain("DEMO");
  credentials.__set_userName("admin");
  credentials.__set_password("demo-secret");
  std::string newSession;
  EXPECT_NO_THROW(admin.client.logon(newSession, credentials, true));
}

// Told to lose the reply to chosen calls, it reads each request of them and
// closes the connection: the programs say that the change may have been
// made and what to do, and the check they print finds the database as it
// was. The other calls are answered.
TEST_F(TestServerProgramTest, LosesTheReplyToTheCallsItIsTold) {
  const std::string given = tmpdir() + "/given";
  ASSERT_EQ(0, mkdir(given.c_str(), 0700));
  // A bare call name, a cli: prefix and a vx: prefix are all accepted.
  TerminalProgram server(programPath("VTRXtestServer"),
                         {"--cert-dir", given, "--session", "s", "--lose-reply-to", "delUser",
                          "--lose-reply-to", "cli:setUserPassword", "--lose-reply-to", "vx:logon"},
                         environment());
  // Waits for the last announced line so the port is already printed.
  ASSERT_TRUE(server.waitForOutput("administrator: admin\r\n")) << server.output();
  const std::string shown = server.output();
  const size_t at = shown.find("port: ") + 6;
  const std::string port = shown.substr(at, shown.find("\r\n", at) - at);
  const std::string ended =
      "the connection to server '127.0.0.1:" + port + "' ended before a complete reply";
  Environment cli = environment();
  cli["VTRX_TOKEN"] = makeToken("127.0.0.1", std::stoi(port), "s");
  cli["VTRX_CAFILE"] = given + "/ca.pem";
  // Each program gets the lost reply as an ended connection, exits 1 and prints only its error,
  // which says what to do next.
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"VTRXdelUser",
       {"demo1"},
       "delete user failed! (" + ended +
           "; the change may have been made: check with VTRXuserList -u demo1)\n"},
      {"VTRXpasswd",
       {"demo2", "new secret"},
       "error setting password for user 'demo2'. (" + ended +
           "; the change may have been made: setting the password again is safe)\n"},
      {"VTRXgetToken",
       {"--cafile", given + "/ca.pem", "-o", port, "127.0.0.1", "admin", "admin"},
       "error: " + ended + "\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runProgram(programPath(c.program), c.arguments, cli);
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(c.err, r.err) << c.program;
    EXPECT_EQ("", r.out) << c.program;
  }

  // PATH gains the programs' folder so the check command printed in the message runs exactly as
  // pasted.
  Environment pasted = cli;
  pasted["PATH"] = std::string(VTRX_BIN_DIR) + ":" + std::getenv("PATH");
  const ProcessResult check = runProgram("bash", {"-c", "VTRXuserList -u demo1"}, pasted);
  EXPECT_TRUE(check.exitedWith(0)) << check.describe();
  // demo1 is still listed: the delUser whose reply was lost was not applied.
  EXPECT_NE(std::string::npos, check.out.find("\nUsername:    demo1\n")) << check.out;

  server.signal(SIGTERM);
  const ProcessResult r = server.wait();
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
}

// A server that cannot start says what it could not use, and removes the
// folder it made.
TEST_F(TestServerProgramTest, SaysWhyItCannotStart) {
  LoopbackPort taken;
  // listen() holds the port so the server's own bind on it fails.
  taken.listen();
  const std::string file = tmpdir() + "/file";
  ASSERT_EQ(0, mkdir(file.c_str(), 0700));
  // The name is proved free, then a regular file takes it so that --cert-dir meets a file rather
  // than a folder.
  ASSERT_EQ(0, rmdir(file.c_str()));
  std::ofstream(file) << "not a folder";
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--port", std::to_string(taken.port())},
       "VTRXtestServer: cannot listen on 127.0.0.1:" + std::to_string(taken.port()) +
           ": Address already in use\n"},
      {{"--cert-dir", tmpdir() + "/missing"},
       "VTRXtestServer: test certificate: cannot use the folder '" + tmpdir() +
           "/missing': No such file or directory\n"},
      {{"--cert-dir", file},
       "VTRXtestServer: test certificate: cannot use the folder '" + file + "': Not a directory\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runProgram(programPath("VTRXtestServer"), c.arguments, environment());
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(c.message, r.err);
    EXPECT_EQ("", r.out);
    // After each failure only the test's own file remains, so a failed start left no folder
    // behind.
    EXPECT_EQ(std::vector<std::string>{"file"}, leftInTmpdir());
  }
}

TEST_F(TestServerProgramTest, HelpAndVersion) {
  const ProcessResult help = runProgram(programPath("VTRXtestServer"), {"--help"}, environment());
  EXPECT_TRUE(help.exitedWith(0)) << help.describe();
  EXPECT_EQ(
      0u, help.out.find("Usage: VTRXtestServer [options]\n"
                        "  -h [ --help ]                print help\n"
                        "  -v [ --version ]             print version\n"
                        "  -p [ --port ] arg (=0)       port on 127.0.0.1 (0 picks a free one)\n"))
      << help.out;
  // The option list carries no caption line.
  EXPECT_EQ(std::string::npos, help.out.find("options:")) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("  --lose-reply-to CALL ")) << help.out;

  for (const char* option : {"--version", "-v"}) {
    const ProcessResult version =
        runProgram(programPath("VTRXtestServer"), {option}, environment());
    EXPECT_TRUE(version.exitedWith(0)) << version.describe();
    EXPECT_EQ("VTRXtestServer 1.3.1482.0 (commit 33e2975c )\n", version.out);
    EXPECT_EQ("", version.err);
  }
  // Printing help or the version makes no certificate folder.
  EXPECT_TRUE(leftInTmpdir().empty());
}

TEST_F(TestServerProgramTest, RefusesBadOptionsWithTheUsage) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--users", "-5"}, "--users wants a number of 0 or more, got '-5'"},
      {{"--users=-1", "--empty"}, "--users wants a number of 0 or more, got '-1'"},
      {{"stray"}, "too many positional options have been specified on the command line"},
      {{"--port", "0", "--empty", "extra"},
       "too many positional options have been specified on the command line"},
      {{"--users", "many"}, "the argument ('many') for option '--users' is invalid"},
      {{"--lose-reply-to", "delUsr"},
       "--lose-reply-to wants one of getVersion, logon, addUser, delUser, addGroup, delGroup, "
       "addUserToGroup, removeUserFromGroup, enableUser, setUserPassword, getUser, getUsers, "
       "getGroup, getGroups, ping, vx:getVersion, vx:logon, got 'delUsr'"},
      {{"--lose-reply-to", "delUser", "--lose-reply-to", "vx:delUser"},
       "--lose-reply-to wants one of getVersion, logon, addUser, delUser, addGroup, delGroup, "
       "addUserToGroup, removeUserFromGroup, enableUser, setUserPassword, getUser, getUsers, "
       "getGroup, getGroups, ping, vx:getVersion, vx:logon, got 'vx:delUser'"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runProgram(programPath("VTRXtestServer"), c.arguments, environment());
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(0u, r.err.find(c.message + "\n\nUsage: VTRXtestServer [options]\n")) << r.err;
    EXPECT_EQ("", r.out);
    // Refused starts exit before making any folder.
    EXPECT_TRUE(leftInTmpdir().empty()) << "a refused start made a folder";
  }
  // Zero users is accepted, and --help then ends the program with status 0.
  const ProcessResult accepted =
      runProgram(programPath("VTRXtestServer"), {"--users", "0", "--help"}, environment());
  EXPECT_TRUE(accepted.exitedWith(0)) << accepted.describe();
}

}  // namespace
}  // namespace e2e
