/*
 * Checks examineCertificateFiles against folders prepared one way each: empty, written for the
 * server's names, written for other names, or written and then altered by swapping, breaking or
 * removing a file. Each case gets a fresh folder and a fresh folder of another CA. The case's
 * preparation fills the folder, and the folder is examined for the default names at the case's
 * time. The verdict and the reason must both match exactly, so a change to any reason text in
 * examineCertificateFiles has to be made here too.
 */
#include "testserver/certificate_reuse.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "testserver/temporary_folder.h"

namespace testserver {
namespace {

using Verdict = CertificatesFound::Verdict;

// Seconds in a day, 24 × 3600 = 86400, used to move the examination time against the certificates'
// validity.
constexpr std::time_t kDay = 24 * 3600;

class CertificateReuse : public ::testing::Test {
 protected:
  // A new folder under the test's own.
  std::string folder(const std::string& name) {
    // Each name gives a distinct directory under root_, so no case sees files that another case
    // left behind.
    const std::string path = root_.path() + "/" + name;
    std::filesystem::create_directory(path);
    return path;
  }

  TemporaryFolder root_;
};

void copy(const std::string& from, const std::string& to) {
  // The target already holds a file written by writeTestCertificate, and copy_file without
  // overwrite_existing would fail on it.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// What the server's folder holds, made in `folder`, with `other` a folder
// of certificate files of another CA at hand.
using Preparation = std::function<void(const std::string& folder, const std::string& other)>;

TEST_F(CertificateReuse, ReusesOnlyFilesThatServeTheServersNames) {
  const CertificateNames serverNames;  // localhost and 127.0.0.1
  const std::time_t now = std::time(nullptr);
  // Builds a preparation that writes files for the given names and ignores the other CA's folder.
  const auto written = [](const CertificateNames& names) {
    return [names](const std::string& folder, const std::string&) {
      writeTestCertificate(folder, names);
    };
  };
  // Builds a preparation that writes files for the default names, then lets change alter them,
  // with the other folder's file paths at hand.
  const auto writtenThen = [](const std::function<void(const CertificateFiles& here,
                                                       const CertificateFiles& other)>& change) {
    return [change](const std::string& folder, const std::string& other) {
      writeTestCertificate(folder);
      change(certificateFilesIn(folder), certificateFilesIn(other));
    };
  };
  // The cases at now + 29 and now + 31 days require the written certificates to expire between
  // those two times. The case at now − 2 hours requires their validity to start later than that.
  const struct {
    const char* name;
    Preparation prepare;
    std::time_t at;
    Verdict verdict;
    std::string whyUnfit;
  } cases[] = {
      {"an empty folder", [](const std::string&, const std::string&) {}, now, Verdict::None, ""},
      {"files made for the server", written(serverNames), now, Verdict::Usable, ""},
      {"the same a day before they expire", written(serverNames), now + 29 * kDay, Verdict::Usable,
       ""},
      {"expired", written(serverNames), now + 31 * kDay, Verdict::Unfit,
       "server-chain.pem does not verify against ca.pem: certificate has expired"},
      {"not yet valid", written(serverNames), now - 2 * 3600, Verdict::Unfit,
       "server-chain.pem does not verify against ca.pem: certificate is not yet valid"},
      {"for another host name", written(CertificateNames{{"otherhost"}, {"127.0.0.1"}, ""}), now,
       Verdict::Unfit, "server-chain.pem is not valid for localhost"},
      {"for another address", written(CertificateNames{{"localhost"}, {"127.0.0.2"}, ""}), now,
       Verdict::Unfit, "server-chain.pem is not valid for 127.0.0.1"},
      {"with another certificate's key",
       writtenThen([](const CertificateFiles& here, const CertificateFiles& other) {
         // The other certificate's key replaces this one's, so every file loads but the key does
         // not match.
         copy(other.keyFile, here.keyFile);
       }),
       now, Verdict::Unfit, "server-key.pem is not the key of the certificate in server-chain.pem"},
      {"under another CA",
       writtenThen([](const CertificateFiles& here, const CertificateFiles& other) {
         // The CA file now holds the other folder's CA, which did not issue this chain.
         copy(other.caFile, here.caFile);
       }),
       now, Verdict::Unfit,
       "server-chain.pem does not verify against ca.pem: self-signed certificate in certificate "
       "chain"},
      {"garbage for the CA", writtenThen([](const CertificateFiles& here, const CertificateFiles&) {
         std::ofstream(here.caFile) << "garbage\n";
       }),
       now, Verdict::Unfit, "ca.pem holds no certificate"},
      {"garbage for the chain",
       writtenThen([](const CertificateFiles& here, const CertificateFiles&) {
         // A begin marker with no end: a broken PEM block must count as no certificate.
         std::ofstream(here.chainFile) << "-----BEGIN CERTIFICATE-----\ngarbage\n";
       }),
       now, Verdict::Unfit, "server-chain.pem holds no certificate"},
      {"garbage for the key",
       writtenThen([](const CertificateFiles& here, const CertificateFiles&) {
         std::ofstream(here.keyFile) << "garbage\n";
       }),
       now, Verdict::Unfit, "server-key.pem holds no private key"},
      {"a certificate for the key",
       writtenThen([](const CertificateFiles& here, const CertificateFiles&) {
         // A certificate where the key belongs must read as no private key, not as a mismatch.
         copy(here.caFile, here.keyFile);
       }),
       now, Verdict::Unfit, "server-key.pem holds no private key"},
      {"no key", writtenThen([](const CertificateFiles& here, const CertificateFiles&) {
         std::filesystem::remove(here.keyFile);
       }),
       now, Verdict::Unfit, "server-key.pem is missing"},
      {"a folder for the CA",
       writtenThen([](const CertificateFiles& here, const CertificateFiles&) {
         std::filesystem::remove(here.caFile);
         // A directory in place of ca.pem must be told apart from a missing file.
         std::filesystem::create_directory(here.caFile);
       }),
       now, Verdict::Unfit, "ca.pem is not a file"},
  };
  // Numbers the folders, case1/other1, case2/other2 and so on.
  int made = 0;
  for (const auto& c : cases) {
    const std::string here = folder("case" + std::to_string(++made));
    const std::string other = folder("other" + std::to_string(made));
    // Every case gets another CA written with the default names, even a case whose preparation
    // never looks at it.
    writeTestCertificate(other);
    c.prepare(here, other);
    const CertificatesFound found =
        examineCertificateFiles(certificateFilesIn(here), serverNames, c.at);
    // The case name labels a failure, since every case runs in this one test.
    EXPECT_EQ(c.verdict, found.verdict) << c.name;
    EXPECT_EQ(c.whyUnfit, found.whyUnfit) << c.name;
  }
}

}  // namespace
}  // namespace testserver
