// End-to-end tests of how the programs word a server that TLS refused, and
// of which setting chooses the trusted certificates: a certificate without
// a trusted issuer (with the hint how to trust it, or the CA file that did
// not issue it), a CA file that cannot be read (with the reason), a
// handshake that fails for another reason (a port that does not speak TLS,
// named as such), and --cafile over VTRX_CAFILE (for the token tool in
// gettoken_test.cpp).
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "e2e/harness.h"

namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// A port that answers every connection in plain text, as an HTTP server
// does, until the object goes.
class PlainTextPort {
 public:
  PlainTextPort() {
    port_.listen();
    thread_ = std::thread([fd = port_.fd()] {
      for (int connection; (connection = accept(fd, nullptr, nullptr)) >= 0;) {
        const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)!write(connection, reply, sizeof(reply) - 1);
        close(connection);
      }
    });
  }
  ~PlainTextPort() {
    shutdown(port_.fd(), SHUT_RDWR);
    thread_.join();
  }
  uint16_t port() const { return port_.port(); }

 private:
  e2e::LoopbackPort port_;
  std::thread thread_;
};

class TlsRefusalTest : public e2e::ServerTest {
 protected:
  void SetUp() override {
    e2e::ServerTest::SetUp();
    server().database().seedDemo();
    server().accounts().addAdministrator("CORP", "boss", "quietcloak");
  }
  std::string address(uint16_t port) const { return "'127.0.0.1:" + std::to_string(port) + "'"; }
};

TEST_F(TlsRefusalTest, AServiceThatDoesNotSpeakTlsFailsTheHandshake) {
  const PlainTextPort plain;
  const std::string expected =
      "TLS handshake with server " + address(plain.port()) +
      " failed: wrong version number (the server did not answer with TLS: is it an HTTPS port?)\n";

  e2e::ProcessResult r = run(
      "VTRXdelUser", {"demo1"},
      {{"VTRX_TOKEN", e2e::makeToken("127.0.0.1", plain.port(), "s")}, {"VTRX_CAFILE", caFile()}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_EQ("", r.out);

  r = run("VTRXgetToken",
          {"--cafile", caFile(), "-o", std::to_string(plain.port()), "127.0.0.1", "CORP\\boss"}, {},
          "quietcloak\n");
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_EQ("", r.out) << "no password prompt";
}

// A certificate without a trusted issuer: the message says how to trust it,
// with the two settings every program has.
TEST_F(TlsRefusalTest, AnUntrustedCertificateEndsWithTheHint) {
  const std::string refused = "certificate verification of server " + address(port()) + " failed: ";
  const std::string hint = " (trust its issuer with --cafile FILE or VTRX_CAFILE)\n";

  e2e::ProcessResult r = run("VTRXdelUser", {"demo1"}, {{"VTRX_TOKEN", token()}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_THAT(r.err, StartsWith(refused));
  EXPECT_THAT(r.err, EndsWith(hint));

  r = run("VTRXgetToken", {"-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"},
          {});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_THAT(r.err, StartsWith(refused));
  EXPECT_THAT(r.err, EndsWith(hint));
  EXPECT_TRUE(server().calls().calls().empty());
}

// A CA file whose CAs did not issue the certificate is named: trusting an
// issuer is what was tried.
TEST_F(TlsRefusalTest, ACaFileThatDidNotIssueTheCertificateIsNamed) {
  const std::string otherFolder = temporaryFolder() + "/other";
  ASSERT_EQ(0, mkdir(otherFolder.c_str(), 0700));
  const std::string otherCa = testserver::writeTestCertificate(otherFolder).caFile;
  const std::string expected = "certificate verification of server " + address(port()) +
                               " failed: self-signed certificate in certificate chain (the "
                               "certificate was not issued by a CA in '" +
                               otherCa + "')\n";

  e2e::Environment environment = cliEnvironment();
  environment["VTRX_CAFILE"] = otherCa;
  e2e::ProcessResult r = run("VTRXdelUser", {"demo1"}, environment);
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);

  r = run("VTRXdelUser", {"demo1", "--cafile", otherCa}, {{"VTRX_TOKEN", token()}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);

  r = run(
      "VTRXgetToken",
      {"--cafile", otherCa, "-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"},
      {});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);

  r = run("VTRXgetToken", {"-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"},
          {{"VTRX_CAFILE", otherCa}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_TRUE(server().calls().calls().empty());
}

// A server that wants a client certificate (TLS 1.3) completes the
// client's handshake and then refuses it with an alert: its reason is named,
// and that the programs send none. On the first call the line stands in
// place of the one that the server lacks support; nothing reached the
// service.
TEST_F(TlsRefusalTest, AServerThatWantsAClientCertificateIsNamed) {
  server().demandClientCertificate(true);
  const std::string expected = "server " + address(port()) +
                               " refused the TLS connection: certificate required (these "
                               "programs send no client certificate)\n";

  e2e::ProcessResult r = run("VTRXdelUser", {"demo1"}, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_EQ("", r.out);

  r = run(
      "VTRXgetToken",
      {"--cafile", caFile(), "-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"},
      {});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(server().calls().calls().empty());
}

// The same refusal on the new connection that replaces a kept one closed
// while the password was typed: the request was written after the
// handshake, before the alert came, so the change may have been made as
// far as the client can tell (the server here never read it).
TEST_F(TlsRefusalTest, ANewConnectionRefusedForAClientCertificateIsNamed) {
  server().closeIdleConnectionsAfter(std::chrono::milliseconds(50));
  const std::string refused = "server " + address(port()) +
                              " refused the TLS connection: certificate required (these "
                              "programs send no client certificate)";
  const struct {
    std::string label;  // of the run in the program table
    std::string err;
  } cases[] = {
      {"addUserPrompted", "add user failed! (" + refused +
                              "; the change may have been made: check with VTRXuserList -u "
                              "newuser)\n"},
      {"logOnPrompted", "Password:\nerror: " + refused + "\n"},
  };
  for (const auto& c : cases) {
    const auto& runs = e2e::programRuns();
    const auto row = std::find_if(runs.begin(), runs.end(),
                                  [&](const e2e::ProgramRun& run) { return run.label == c.label; });
    ASSERT_NE(runs.end(), row) << c.label;
    server().demandClientCertificate(false);
    const int closedBefore = server().idleConnectionsClosed();
    const e2e::ProcessResult r = runTypingWhen(*row, [&] {
      if (server().idleConnectionsClosed() == closedBefore) {
        return false;
      }
      server().demandClientCertificate(true);
      return true;
    });
    EXPECT_TRUE(r.exitedWith(1)) << c.label << ": " << r.describe();
    EXPECT_EQ(row->outFailed, r.out) << c.label;
    EXPECT_EQ(c.err, r.err) << c.label;
  }
  EXPECT_TRUE(server().calls().callsTo("cli:addUser").empty());
  EXPECT_TRUE(server().calls().callsTo("vx:logon").empty());
}

// --cafile wins over VTRX_CAFILE, as an option wins over the environment in
// the tools an administrator knows; the token keeps its rule (the
// environment wins).
TEST_F(TlsRefusalTest, CafileOptionWinsOverTheEnvironment) {
  const std::string missing = temporaryFolder() + "/missing.pem";
  e2e::Environment wrongCafile = cliEnvironment();
  wrongCafile["VTRX_CAFILE"] = missing;
  e2e::ProcessResult r = run("VTRXaddGroup", {"group1", "--cafile", caFile()}, wrongCafile);
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ("group 'group1' successfully added!\n", r.out);

  wrongCafile["VTRX_CAFILE"] = "";
  r = run("VTRXaddGroup", {"group2", "--cafile", caFile()}, wrongCafile);
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();

  r = run("VTRXaddGroup", {"group3", "--cafile", missing}, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(
      "--cafile '" + missing + "': cannot load trusted certificates: No such file or directory\n",
      r.err);
}

// A token given for a second server does not silently act on the first.
TEST_F(TlsRefusalTest, AnIgnoredTokenOptionIsReportedBeforeConnecting) {
  const std::string other = e2e::makeToken("127.0.0.1", port(), "other-session");
  const e2e::ProcessResult r = run("VTRXdelUser", {"demo1", "--token", other}, cliEnvironment());
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  const std::string named = "(server '127.0.0.1:" + std::to_string(port()) + "')";
  EXPECT_EQ("WARNING: VTRX_TOKEN " + named + " is used instead of --token " + named + "\n", r.err);
  EXPECT_EQ(session(), server().calls().callsTo("cli:delUser").at(0).argument("authToken"));
}

}  // namespace
