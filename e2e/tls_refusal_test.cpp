// End-to-end tests of how the programs word a server that TLS refused, and
// of which setting chooses the trusted certificates: a certificate without
// a trusted issuer (with the hint how to trust it, or the CA file that did
// not issue it, and the issuer whose certificate the server did not send,
// or the root it sent that is not trusted; past a trusted intermediate CA,
// its issuer that is not trusted; an SSL_CERT_FILE that does not exist),
// one of a trusted issuer that is outside its validity or for another
// purpose (no word of the issuer), one for other names (with the names), a
// CA file that cannot be read (with the reason), a handshake that fails
// for another reason (a port that does not speak TLS, named as such), an
// alert after the handshake (a client certificate wanted, also when the
// alert came before the request's write failed), and --cafile over
// VTRX_CAFILE (for the token tool in gettoken_test.cpp).
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

class TlsRefusalTest : public e2e::SeededServerTest {
 protected:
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
// with the two settings every program has, and the root where the chain ends.
TEST_F(TlsRefusalTest, AnUntrustedCertificateEndsWithTheHint) {
  const std::string refused = "certificate verification of server " + address(port()) + " failed: ";
  const std::string hint =
      " (trust its issuer with --cafile FILE or VTRX_CAFILE: the chain ends at root 'CN=VTRX test "
      "server CA', whose certificate is not trusted)\n";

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

// Every flaw of a certificate, with the trusted certificates chosen by each
// of the three settings: the advice on the issuer follows only a chain
// that reaches no trusted issuer, and the issuer where the chain stops
// when the server did not send its certificate, or the root where it ends
// when the server sent it; a certificate outside its validity is named
// with the date (the flaws' fixed dates), the CA's by its subject; a
// certificate for other names with the names it holds.
// Nothing reaches the service, but for the chain of three that the server
// sends whole.
TEST_F(TlsRefusalTest, EachFlawOfACertificateIsNamedForWhatItIs) {
  using Flaw = testserver::CertificateFlaw;
  const std::string otherFolder = temporaryFolder() + "/other";
  ASSERT_EQ(0, mkdir(otherFolder.c_str(), 0700));
  const std::string otherCa = testserver::writeTestCertificate(otherFolder).caFile;
  const testserver::CertificateNames usual;
  testserver::CertificateNames otherName;
  otherName.dnsNames = {"vtrx.example.org"};
  otherName.ipAddresses = {};
  testserver::CertificateNames fiveNames;
  fiveNames.dnsNames = {"a.example", "b.example", "c.example"};
  fiveNames.ipAddresses = {"10.0.0.1", "::1"};
  const struct Row {
    const char* what;
    Flaw flaw;
    testserver::CertificateNames names;
    bool trustOtherCa;
    std::string refused;  // after "failed: "; "{advice}" where the advice on the issuer goes;
                          // "" when the certificate verifies
  } rows[] = {
      {"the server's expired", Flaw::kServerExpired, usual, false,
       "certificate has expired (the server's certificate expired on 2021-02-03 04:05:06 UTC: "
       "this machine's clock may be wrong)"},
      {"the server's not yet valid", Flaw::kServerNotYetValid, usual, false,
       "certificate is not yet valid (the server's certificate is valid from 2097-06-05 04:03:02 "
       "UTC: this machine's clock may be wrong)"},
      {"for clients only", Flaw::kServerForClientsOnly, usual, false,
       "unsuitable certificate purpose"},
      {"the CA's expired", Flaw::kCaExpired, usual, false,
       "certificate has expired (the certificate of issuer 'CN=VTRX test server CA' expired on "
       "2022-07-08 09:10:11 UTC: this machine's clock may be wrong)"},
      {"a CA that is not trusted", Flaw::kNone, usual, true,
       "self-signed certificate in certificate chain ({advice}: the chain ends at root 'CN=VTRX "
       "test server CA', whose certificate is not trusted)"},
      {"self-signed", Flaw::kSelfSigned, usual, false, "self-signed certificate ({advice})"},
      {"the intermediate not sent", Flaw::kIntermediateNotSent, usual, false,
       "unable to get local issuer certificate ({advice}: the chain stops at issuer 'CN=VTRX "
       "test intermediate CA', whose certificate the server did not send)"},
      {"the intermediate sent", Flaw::kIntermediateSent, usual, false, ""},
      {"for another name", Flaw::kNone, otherName, false,
       "the certificate was not issued for '127.0.0.1' (it was issued for 'vtrx.example.org')"},
      {"for five other names", Flaw::kNone, fiveNames, false,
       "the certificate was not issued for '127.0.0.1' (it was issued for 'a.example', "
       "'b.example', 'c.example' and 2 more)"},
  };
  const auto& runs = e2e::programRuns();
  const auto logOn = std::find_if(runs.begin(), runs.end(),
                                  [](const e2e::ProgramRun& run) { return run.label == "logOn"; });
  ASSERT_NE(runs.end(), logOn);
  int made = 0;
  for (const Row& row : rows) {
    const std::string folder = temporaryFolder() + "/flaw" + std::to_string(++made);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    testserver::TestServer::Options options;
    options.certificateDirectory = folder;
    options.certificateNames = row.names;
    options.certificateFlaw = row.flaw;
    testserver::TestServer flawed(options, [](testserver::TestServer& server) {
      server.database().seedDemo();
      server.accounts().addAdministrator("CORP", "boss", "quietcloak");
      server.accounts().addSession("s");
    });
    const std::string trusted = row.trustOtherCa ? otherCa : flawed.caFile();
    const std::string port = std::to_string(flawed.port());
    const bool verifies = row.refused.empty();
    const std::string refused =
        "certificate verification of server '127.0.0.1:" + port + "' failed: " + row.refused;
    const std::string fromCaFile = "the certificate was not issued by a CA in '" + trusted + "'";
    const std::string fromSystem = "trust its issuer with --cafile FILE or VTRX_CAFILE";
    const struct {
      const char* name;
      std::vector<std::string> options;
      e2e::Environment environment;
      std::string advice;
    } settings[] = {
        {"--cafile", {"--cafile", trusted}, {}, fromCaFile},
        {"VTRX_CAFILE", {}, {{"VTRX_CAFILE", trusted}}, fromCaFile},
        {"the system's store", {}, {{"SSL_CERT_FILE", trusted}}, fromSystem},
    };
    for (const auto& setting : settings) {
      const std::string expected =
          verifies ? "" : e2e::filled(refused, "{advice}", setting.advice) + "\n";
      e2e::Environment environment = setting.environment;
      environment["VTRX_TOKEN"] = e2e::makeToken("127.0.0.1", flawed.port(), "s");
      std::vector<std::string> arguments = {"-u", "demo1"};
      arguments.insert(arguments.end(), setting.options.begin(), setting.options.end());
      e2e::ProcessResult r = run("VTRXuserList", arguments, environment);
      EXPECT_TRUE(r.exitedWith(verifies ? 0 : 1)) << row.what << ", " << setting.name << "\n"
                                                  << r.describe();
      EXPECT_EQ(expected, r.err) << row.what << ", " << setting.name;
      EXPECT_EQ(verifies ? e2e::kDemo1Detailed : "", r.out) << row.what << ", " << setting.name;

      flawed.accounts().queueSession("t");
      arguments = setting.options;
      arguments.insert(arguments.end(), {"-o", port, "127.0.0.1", "CORP\\boss", "quietcloak"});
      r = run("VTRXgetToken", arguments, setting.environment);
      EXPECT_TRUE(r.exitedWith(verifies ? 0 : 1)) << row.what << ", " << setting.name << "\n"
                                                  << r.describe();
      EXPECT_EQ(expected, r.err) << "VTRXgetToken: " << row.what << ", " << setting.name;
      EXPECT_EQ(verifies ? e2e::filled(logOn->out, "{token}",
                                       e2e::makeToken("127.0.0.1", flawed.port(), "t"))
                         : "",
                r.out)
          << row.what << ", " << setting.name;
    }
    if (verifies) {
      EXPECT_EQ(3u, flawed.calls().callsTo("cli:getUser").size()) << row.what;
      EXPECT_EQ(3u, flawed.calls().callsTo("vx:logon").size()) << row.what;
    } else {
      EXPECT_TRUE(flawed.calls().calls().empty()) << row.what;
    }
  }
}

// A CA file that holds the intermediate CA that issued the server's
// certificate, and not the root that issued the intermediate: the chain
// reaches the trusted intermediate and stops at its issuer, whose
// certificate is not trusted (a chain ends only at a root; one the server
// sends is not trusted for being sent). The line names that issuer and
// where it is missing, for each setting that chose the file, whether the
// server sends the intermediate or not; nothing reaches the service.
TEST_F(TlsRefusalTest, ACaFileOfTheIntermediateAloneNamesTheRootItLacks) {
  using Flaw = testserver::CertificateFlaw;
  int made = 0;
  for (const Flaw flaw : {Flaw::kIntermediateSent, Flaw::kIntermediateNotSent}) {
    const std::string folder = temporaryFolder() + "/intermediate" + std::to_string(++made);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    testserver::TestServer::Options options;
    options.certificateDirectory = folder;
    options.certificateFlaw = flaw;
    testserver::TestServer flawed(options, [](testserver::TestServer& server) {
      server.database().seedDemo();
      server.accounts().addAdministrator("CORP", "boss", "quietcloak");
      server.accounts().addSession("s");
    });
    const std::string intermediate = flawed.certificateFiles().intermediateFile;
    const std::string port = std::to_string(flawed.port());
    const std::string stops =
        "certificate verification of server '127.0.0.1:" + port +
        "' failed: unable to get issuer certificate (the chain stops at issuer 'CN=VTRX test "
        "server CA', whose certificate is ";
    const std::string inFile = stops + "not in '" + intermediate + "')\n";
    const struct {
      const char* name;
      std::vector<std::string> options;
      e2e::Environment environment;
      std::string err;
    } settings[] = {
        {"--cafile", {"--cafile", intermediate}, {}, inFile},
        {"VTRX_CAFILE", {}, {{"VTRX_CAFILE", intermediate}}, inFile},
        {"SSL_CERT_FILE",
         {},
         {{"SSL_CERT_FILE", intermediate}},
         stops + "not trusted: trust it with --cafile FILE or VTRX_CAFILE)\n"},
    };
    for (const auto& setting : settings) {
      e2e::Environment environment = setting.environment;
      environment["VTRX_TOKEN"] = e2e::makeToken("127.0.0.1", flawed.port(), "s");
      std::vector<std::string> arguments = {"-u", "demo1"};
      arguments.insert(arguments.end(), setting.options.begin(), setting.options.end());
      e2e::ProcessResult r = run("VTRXuserList", arguments, environment);
      EXPECT_TRUE(r.exitedWith(1)) << setting.name << "\n" << r.describe();
      EXPECT_EQ(setting.err, r.err) << setting.name;
      EXPECT_EQ("", r.out) << setting.name;

      arguments = setting.options;
      arguments.insert(arguments.end(), {"-o", port, "127.0.0.1", "CORP\\boss", "quietcloak"});
      r = run("VTRXgetToken", arguments, setting.environment);
      EXPECT_TRUE(r.exitedWith(1)) << setting.name << "\n" << r.describe();
      EXPECT_EQ(setting.err, r.err) << "VTRXgetToken: " << setting.name;
      EXPECT_EQ("", r.out) << setting.name;
    }
    EXPECT_TRUE(flawed.calls().calls().empty());
  }
}

// SSL_CERT_FILE naming a file that does not exist is skipped, as OpenSSL
// skips it; when the chain then reaches no trusted issuer, the line says so
// in place of the advice, and where the chain stops or ends.
TEST_F(TlsRefusalTest, AnSslCertFileThatDoesNotExistIsNamedAfterARefusedChain) {
  const std::string missing = temporaryFolder() + "/gone.pem";
  const std::string named = "(SSL_CERT_FILE '" + missing + "' names a file that does not exist";
  const std::string expected = "certificate verification of server " + address(port()) +
                               " failed: self-signed certificate in certificate chain " + named +
                               ": the chain ends at root 'CN=VTRX test server CA', whose "
                               "certificate is not trusted)\n";

  e2e::ProcessResult r =
      run("VTRXdelUser", {"demo1"}, {{"VTRX_TOKEN", token()}, {"SSL_CERT_FILE", missing}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);

  r = run("VTRXgetToken", {"-o", std::to_string(port()), "127.0.0.1", "CORP\\boss", "quietcloak"},
          {{"SSL_CERT_FILE", missing}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ(expected, r.err);
  EXPECT_TRUE(server().calls().calls().empty());

  const std::string folder = temporaryFolder() + "/unsent";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  testserver::TestServer::Options options;
  options.certificateDirectory = folder;
  options.certificateFlaw = testserver::CertificateFlaw::kIntermediateNotSent;
  testserver::TestServer unsent(
      options, [](testserver::TestServer& server) { server.accounts().addSession("s"); });
  r = run("VTRXuserList", {"-U"},
          {{"VTRX_TOKEN", e2e::makeToken("127.0.0.1", unsent.port(), "s")},
           {"SSL_CERT_FILE", missing}});
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("certificate verification of server " + address(unsent.port()) +
                " failed: unable to get local issuer certificate " + named +
                ": the chain stops at issuer 'CN=VTRX test intermediate CA', whose certificate "
                "the server did not send)\n",
            r.err);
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
                               otherCa +
                               "': the chain ends at root 'CN=VTRX test server CA', whose "
                               "certificate is not trusted)\n";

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

// A server that sends its alert right after the handshake and closes the
// connection unread (haproxy with verify required) races the client's
// request: the client's write may fail on the reset connection before
// anything is read. Here the server always wins that race, sending its alert
// before the client's Finished: every program reads the alert that waits
// and names it, the certificate's as any other fatal alert.
TEST_F(TlsRefusalTest, AnAlertBeforeAFailedWriteIsNamedByEveryProgram) {
  const struct {
    int alert;
    std::string words;
  } cases[] = {
      {TLS13_AD_CERTIFICATE_REQUIRED,
       "certificate required (these programs send no client certificate)"},
      {SSL_AD_INTERNAL_ERROR, "internal error"},
  };
  for (const auto& c : cases) {
    server().alertAtOnce(c.alert);
    for (const e2e::ProgramRun& program : e2e::onePerProgram()) {
      const e2e::ProcessResult r = run(program);
      EXPECT_TRUE(r.exitedWith(1)) << program.label << ": " << r.describe();
      EXPECT_EQ("server " + address(port()) + " refused the TLS connection: " + c.words + "\n",
                r.err)
          << program.label;
      EXPECT_EQ("", r.out) << program.label;
    }
  }
  EXPECT_TRUE(server().calls().calls().empty());
}

// The same refusal on the new connection that replaces a kept one closed
// while the password was typed: the request was written after the
// handshake, before the alert came, or was being written when the
// connection was reset, so the change may have been made as far as the
// client can tell (the server here never read it). Alike whether the server
// held the connection open after its alert or closed it at once.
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
  const struct {
    const char* label;
    std::function<void(bool)> demand;
  } refusals[] = {
      {"held open", [&](bool on) { server().demandClientCertificate(on); }},
      {"closed at once",
       [&](bool on) { server().alertAtOnce(on ? TLS13_AD_CERTIFICATE_REQUIRED : 0); }},
  };
  for (const auto& refusal : refusals) {
    for (const auto& c : cases) {
      const auto& runs = e2e::programRuns();
      const auto row = std::find_if(runs.begin(), runs.end(), [&](const e2e::ProgramRun& run) {
        return run.label == c.label;
      });
      ASSERT_NE(runs.end(), row) << c.label;
      refusal.demand(false);
      const int closedBefore = server().idleConnectionsClosed();
      const e2e::ProcessResult r = runTypingWhen(*row, [&] {
        if (server().idleConnectionsClosed() == closedBefore) {
          return false;
        }
        refusal.demand(true);
        return true;
      });
      EXPECT_TRUE(r.exitedWith(1)) << refusal.label << ", " << c.label << ": " << r.describe();
      EXPECT_EQ(row->outFailed, r.out) << refusal.label << ", " << c.label;
      EXPECT_EQ(c.err, r.err) << refusal.label << ", " << c.label;
    }
    refusal.demand(false);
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
