// End-to-end tests of the certificate check of a server named by an
// address written in another form than the usual one ("0177.0.0.1",
// "127.1", "2130706433", "0x7f.0.0.1": all 127.0.0.1 to the resolver, and
// so where the connection goes): the certificate is checked against that
// address, and what is printed keeps the server as it was written, the
// token of the token tool included. The unspecified address in any form
// ("0.0.0.0", "0", "0x0") names no server: every program refuses it before
// connecting, even to a server whose certificate was issued for it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

// 127.0.0.1 in each form that the resolver reads, the usual one first.
const std::vector<std::string> kLoopbackForms = {"127.0.0.1", "0177.0.0.1", "127.1", "2130706433",
                                                 "0x7f.0.0.1"};

testserver::CertificateNames forAddressOnly(const std::string& address) {
  testserver::CertificateNames names;
  names.dnsNames = {};
  names.ipAddresses = {address};
  return names;
}

// A server whose certificate names 127.0.0.1 alone.
class CertificateAddressTest : public e2e::SeededServerTest {
 protected:
  testserver::CertificateNames certificateNames() const override {
    return forAddressOnly("127.0.0.1");
  }
};

TEST_F(CertificateAddressTest, EachFormOfTheAddressConnectedToIsAccepted) {
  int logons = 0;
  for (const std::string& host : kLoopbackForms) {
    e2e::ProcessResult r =
        run("VTRXuserList", {"-U"},
            {{"VTRX_TOKEN", e2e::makeToken(host, port(), session())}, {"VTRX_CAFILE", caFile()}});
    EXPECT_TRUE(r.exitedWith(0)) << host << "\n" << r.describe();
    EXPECT_EQ("demo1\ndemo2\nguest\n", r.out) << host;
    EXPECT_EQ("", r.err) << host;

    // The token names the server as it was written.
    const std::string session = "s" + std::to_string(++logons);
    server().accounts().queueSession(session);
    r = run("VTRXgetToken",
            {"--cafile", caFile(), "-o", std::to_string(port()), host, "-t", "CORP\\boss",
             "quietcloak"},
            {});
    EXPECT_TRUE(r.exitedWith(0)) << host << "\n" << r.describe();
    EXPECT_EQ(e2e::makeToken(host, port(), session), r.out) << host;
    EXPECT_EQ("", r.err) << host;
  }
}

// A certificate for 177.0.0.1, which "0177.0.0.1" would be read as were
// its leading zero not octal, is refused by every form of 127.0.0.1: the
// line names the server as written, the address read when it is written
// otherwise, and the names the certificate holds (its address, and its
// common name, as it has no DNS entry). Nothing reaches the service.
TEST_F(CertificateAddressTest, ACertificateForAnotherAddressIsRefusedInEachForm) {
  const std::string folder = temporaryFolder() + "/other";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  testserver::TestServer::Options options;
  options.certificateDirectory = folder;
  options.certificateNames = forAddressOnly("177.0.0.1");
  testserver::TestServer other(options);
  const std::string port = std::to_string(other.port());
  for (const std::string& host : kLoopbackForms) {
    const std::string read = host == "127.0.0.1" ? "" : "read as 127.0.0.1; ";
    const std::string expected = "certificate verification of server '" + host + ":" + port +
                                 "' failed: the certificate was not issued for '" + host + "' (" +
                                 read + "it was issued for '177.0.0.1', 'localhost')\n";
    e2e::ProcessResult r = run(
        "VTRXuserList", {"-U"},
        {{"VTRX_TOKEN", e2e::makeToken(host, other.port(), "s")}, {"VTRX_CAFILE", other.caFile()}});
    EXPECT_TRUE(r.exitedWith(1)) << host << "\n" << r.describe();
    EXPECT_EQ(expected, r.err);
    EXPECT_EQ("", r.out) << host;

    r = run("VTRXgetToken",
            {"--cafile", other.caFile(), "-o", port, host, "-t", "CORP\\boss", "quietcloak"}, {});
    EXPECT_TRUE(r.exitedWith(1)) << host << "\n" << r.describe();
    EXPECT_EQ(expected, r.err);
    EXPECT_EQ("", r.out) << host;
  }
  EXPECT_TRUE(other.calls().calls().empty());
}

// A server whose certificate was issued for the unspecified address: were
// it accepted, a connection to 0.0.0.0, which goes to this machine, would
// pass the check.
class UnspecifiedAddressTest : public e2e::SeededServerTest,
                               public testing::WithParamInterface<e2e::ProgramRun> {
 protected:
  testserver::CertificateNames certificateNames() const override {
    return forAddressOnly("0.0.0.0");
  }
};

// VTRXgetToken given the host, a CLI program a token made for it: the one
// line, with the address read when the host is written otherwise, and no
// connection, with or without --insecure.
TEST_P(UnspecifiedAddressTest, TheUnspecifiedAddressIsRefusedBeforeConnecting) {
  const struct {
    std::string host;
    std::string read;
  } forms[] = {{"0.0.0.0", ""}, {"0", " (read as 0.0.0.0)"}, {"0x0", " (read as 0.0.0.0)"}};
  for (const auto& form : forms) {
    for (const bool insecure : {false, true}) {
      e2e::ProgramRun run = GetParam();
      if (insecure) {
        run.arguments.push_back("--insecure");
      }
      const e2e::ProcessResult r = runAgainst(run, form.host, port());
      EXPECT_TRUE(r.exitedWith(1)) << form.host << " insecure " << insecure << "\n" << r.describe();
      EXPECT_EQ("server '" + form.host + ":" + std::to_string(port()) +
                    "' names no server: it is the unspecified address" + form.read + "\n",
                r.err)
          << "insecure " << insecure;
      EXPECT_EQ("", r.out) << form.host;
    }
  }
  EXPECT_EQ(0, server().acceptedConnections());
  EXPECT_TRUE(server().calls().calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, UnspecifiedAddressTest, testing::ValuesIn(e2e::onePerProgram()),
                         [](const testing::TestParamInfo<e2e::ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
