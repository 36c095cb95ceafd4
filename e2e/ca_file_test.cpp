// A CA file that cannot serve, end to end: each of the nine programs says
// what is wrong with it, named after the option or the variable that gave
// it, before it contacts any server, and never waits on it nor reads more
// than its bound; an empty --cafile names no file, an empty VTRX_CAFILE is
// as unset; --insecure checks no file. The system store's file
// (SSL_CERT_FILE) is read by the same loader: one that cannot serve is
// named alike, one that does not exist leaves OpenSSL's hashed directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "common/text/base64.h"
#include "e2e/harness.h"
#include "testserver/test_certificate.h"

namespace {

using e2e::ProcessResult;

// The first run of each program, VTRXgetToken's the one that prompts for
// the password, so that a check after the prompt would show.
std::vector<e2e::ProgramRun> everyProgram() {
  std::vector<e2e::ProgramRun> runs = e2e::onePerProgram();
  for (const e2e::ProgramRun& prompted : e2e::promptedRuns()) {
    for (e2e::ProgramRun& run : runs) {
      if (run.program == "VTRXgetToken" && prompted.program == run.program) {
        run = prompted;
      }
    }
  }
  return runs;
}

// The whole text of the file at path.
std::string textOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes text to path; returns path.
std::string written(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The number of lines of text, its last one ended.
int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Writes the certificate of the PEM file pem to path in DER; returns path.
std::string writtenAsDer(const std::string& pem, const std::string& path) {
  std::FILE* const in = std::fopen(pem.c_str(), "r");
  X509* const certificate = in == nullptr ? nullptr : PEM_read_X509(in, nullptr, nullptr, nullptr);
  if (in != nullptr) {
    std::fclose(in);
  }
  std::FILE* const out = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(certificate != nullptr && out != nullptr && i2d_X509_fp(out, certificate) == 1)
      << path;
  if (out != nullptr) {
    std::fclose(out);
  }
  X509_free(certificate);
  return path;
}

// The certificate of the PEM file at path.
std::unique_ptr<X509, decltype(&X509_free)> certificateIn(const std::string& path) {
  std::FILE* const in = std::fopen(path.c_str(), "r");
  X509* const certificate = in == nullptr ? nullptr : PEM_read_X509(in, nullptr, nullptr, nullptr);
  if (in != nullptr) {
    std::fclose(in);
  }
  return {certificate, X509_free};
}

// The text written to a memory BIO by write.
template <typename Write>
std::string writtenBy(Write write) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  write(out.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The certificate of the PEM file pem encrypted with a pass phrase, as PEM.
std::string encryptedPem(const std::string& pem) {
  const auto certificate = certificateIn(pem);
  return writtenBy([&](BIO* out) {
    PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(i2d_X509), PEM_STRING_X509, out,
                       certificate.get(), EVP_aes_128_cbc(),
                       reinterpret_cast<const unsigned char*>("secret"), 6, nullptr, nullptr);
  });
}

// The certificate of the PEM file pem in a PKCS #7 bundle in DER (a .p7b).
std::string pkcs7Der(const std::string& pem) {
  const auto certificate = certificateIn(pem);
  const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> bundle(PKCS7_new(), PKCS7_free);
  PKCS7_set_type(bundle.get(), NID_pkcs7_signed);
  PKCS7_content_new(bundle.get(), NID_pkcs7_data);
  PKCS7_add_certificate(bundle.get(), certificate.get());
  return writtenBy([&](BIO* out) { i2d_PKCS7_bio(out, bundle.get()); });
}

class CaFileTest : public e2e::SeededServerTest,
                   public testing::WithParamInterface<e2e::ProgramRun> {
 protected:
  // What every program says when the system's store does not trust the
  // test server.
  std::string untrustedLine() {
    return "certificate verification of server '127.0.0.1:" + std::to_string(port()) +
           "' failed: self-signed certificate in certificate chain (trust its issuer with "
           "--cafile FILE or VTRX_CAFILE: the chain ends at root 'CN=VTRX test server CA', whose "
           "certificate is not trusted)\n";
  }

  // Runs the program with options before its arguments (VTRXgetToken's
  // after -o and the host), VTRX_CAFILE set to caFileVariable when given,
  // and the variables of more; killed after limit.
  ProcessResult runWith(const std::vector<std::string>& options,
                        const std::optional<std::string>& caFileVariable,
                        const e2e::Environment& more = {},
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    Reach reach = withOptions(options);
    if (caFileVariable) {
      reach.environment["VTRX_CAFILE"] = *caFileVariable;
    }
    reach.environment.insert(more.begin(), more.end());
    return e2e::runProgram(e2e::programPath(GetParam().program), reach.arguments, reach.environment,
                           GetParam().input, limit);
  }

  // The program's arguments with options before them (VTRXgetToken's after
  // -o and the host), and a CLI program's token in its environment.
  Reach withOptions(const std::vector<std::string>& options) const {
    const e2e::ProgramRun& program = GetParam();
    Reach reach{options, {}};
    if (program.program == "VTRXgetToken") {
      reach.arguments.insert(reach.arguments.end(), {"-o", std::to_string(port()), "127.0.0.1"});
    } else {
      reach.environment["VTRX_TOKEN"] = token();
    }
    reach.arguments.insert(reach.arguments.end(), program.arguments.begin(),
                           program.arguments.end());
    return reach;
  }
};

TEST_P(CaFileTest, ACaFileThatCannotServeIsNamedBeforeAnyServerIsContacted) {
  const std::string noCertificate = temporaryFolder() + "/no-certificate.pem";
  std::ofstream(noCertificate) << "no certificate here\n";
  // Opening a FIFO that nobody writes to waits for a writer: the program
  // must not.
  const std::string fifo = temporaryFolder() + "/fifo.pem";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // 1 GB that takes no disk: read whole, it would take 1 GB of memory.
  const std::string huge = temporaryFolder() + "/huge.pem";
  std::ofstream{huge};
  ASSERT_EQ(0, truncate(huge.c_str(), 1'000'000'000));
  const std::string notRegular = "not a regular file (copy the certificates into a file)";
  const struct {
    const char* what;
    std::string path;
    std::string reason;
  } files[] = {
      {"missing", temporaryFolder() + "/missing.pem", "No such file or directory"},
      {"a directory", temporaryFolder(), "Is a directory"},
      {"no certificate in it", noCertificate, "the file holds no PEM certificate"},
      {"a FIFO", fifo, notRegular},
      {"a device", "/dev/null", notRegular},
      {"1 GB", huge, "larger than 16 MB"},
  };
  for (const auto& file : files) {
    // The file named by the option, or by the variable.
    const struct {
      const char* name;
      std::vector<std::string> options;
      std::optional<std::string> variable;
    } sources[] = {
        {"--cafile", {"--cafile", file.path}, std::nullopt},
        {"VTRX_CAFILE", {}, file.path},
    };
    for (const auto& source : sources) {
      // A run that waits on the file is killed well before the default
      // limit, and fails.
      const ProcessResult r =
          runWith(source.options, source.variable, {}, std::chrono::seconds(20));
      EXPECT_TRUE(r.exitedWith(1)) << file.what << " by " << source.name << "\n" << r.describe();
      EXPECT_EQ(std::string(source.name) + " '" + file.path +
                    "': cannot load trusted certificates: " + file.reason + "\n",
                r.err);
      EXPECT_EQ("", r.out) << file.what << " by " << source.name;
    }
  }
  EXPECT_EQ(0, server().acceptedConnections());
  EXPECT_TRUE(server().calls().calls().empty());
}

// An empty --cafile names no file: it is refused, even beside a
// VTRX_CAFILE, rather than read as the system's store (a script's
// `--cafile "$CA"` with CA unset).
TEST_P(CaFileTest, AnEmptyCaFileNamesNoFile) {
  for (const std::optional<std::string>& variable :
       {std::optional<std::string>(), std::optional<std::string>(caFile()),
        std::optional<std::string>("")}) {
    const ProcessResult r = runWith({"--cafile", ""}, variable);
    EXPECT_TRUE(r.exitedWith(1)) << "VTRX_CAFILE " << variable.value_or("unset") << "\n"
                                 << r.describe();
    EXPECT_EQ("--cafile '': names no file\n", r.err);
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(0, server().acceptedConnections());
}

// An empty VTRX_CAFILE leaves --cafile to serve...
TEST_P(CaFileTest, AnEmptyVtrxCafileLeavesTheCafileOption) {
  const ProcessResult r = runWith({"--cafile", caFile()}, "");
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_FALSE(server().calls().calls().empty());
}

// ... and, without --cafile, the system's store (SSL_CERT_FILE), which
// without SSL_CERT_FILE does not trust the test server.
TEST_P(CaFileTest, AnEmptyVtrxCafileLeavesTheSystemsStore) {
  const ProcessResult untrusted = runWith({}, "");
  EXPECT_TRUE(untrusted.exitedWith(1)) << untrusted.describe();
  EXPECT_EQ(untrustedLine(), untrusted.err);
  EXPECT_TRUE(server().calls().calls().empty());
  const ProcessResult r = runWith({}, "", {{"SSL_CERT_FILE", caFile()}});
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_FALSE(server().calls().calls().empty());
}

// The system store's file that cannot serve is named after SSL_CERT_FILE,
// before any server is contacted; a FIFO is not waited on.
TEST_P(CaFileTest, ASystemStoreFileThatCannotServeIsNamedBeforeAnyServerIsContacted) {
  const std::string fifo = temporaryFolder() + "/fifo.pem";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const ProcessResult r =
      runWith({}, std::nullopt, {{"SSL_CERT_FILE", fifo}}, std::chrono::seconds(20));
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_EQ("SSL_CERT_FILE '" + fifo +
                "': cannot load trusted certificates: not a regular file (copy the certificates "
                "into a file)\n",
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0, server().acceptedConnections());
}

// A system store's file that does not exist is skipped, as OpenSSL skips
// it: the system's hashed directory, which does not trust the test server,
// or the one of SSL_CERT_DIR, which does, serves alone. The refusal by the
// first names SSL_CERT_FILE's file in place of the advice.
TEST_P(CaFileTest, AMissingSystemStoreFileLeavesTheHashedDirectory) {
  const std::string missing = temporaryFolder() + "/missing.pem";
  const ProcessResult untrusted = runWith({}, std::nullopt, {{"SSL_CERT_FILE", missing}});
  EXPECT_TRUE(untrusted.exitedWith(1)) << untrusted.describe();
  EXPECT_EQ("certificate verification of server '127.0.0.1:" + std::to_string(port()) +
                "' failed: self-signed certificate in certificate chain (SSL_CERT_FILE '" +
                missing +
                "' names a file that does not exist: the chain ends at root 'CN=VTRX test server "
                "CA', whose certificate is not trusted)\n",
            untrusted.err);
  EXPECT_TRUE(server().calls().calls().empty());

  const std::string hashed = temporaryFolder() + "/hashed";
  ASSERT_EQ(0, mkdir(hashed.c_str(), 0700));
  testserver::writeHashedCaCertificate(caFile(), hashed);
  const ProcessResult r =
      runWith({}, std::nullopt, {{"SSL_CERT_FILE", missing}, {"SSL_CERT_DIR", hashed}});
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_FALSE(server().calls().calls().empty());
}

// --insecure checks no certificate of the server, and so no CA file.
TEST_P(CaFileTest, InsecureChecksNoCaFile) {
  const std::string missing = temporaryFolder() + "/missing.pem";
  const ProcessResult r = runWith({"--insecure", "--cafile", missing}, missing);
  EXPECT_TRUE(r.exitedWith(0)) << r.describe();
  EXPECT_EQ(0u, r.err.rfind("WARNING: --insecure: the server's certificate is not verified\n", 0))
      << r.err;
  EXPECT_FALSE(server().calls().calls().empty());
}

// A damaged CA file says what is damaged and where: the certificate by its
// place and the line where it begins, OpenSSL's first reason, and for two
// files joined by cat, the first without its last line break, the remedy;
// a DER file says so, and how to convert it. The same for SSL_CERT_FILE.
TEST_P(CaFileTest, ADamagedCaFileSaysWhatIsDamagedAndWhere) {
  const std::string other = temporaryFolder() + "/other";
  ASSERT_TRUE(std::filesystem::create_directory(other));
  const std::string first = textOf(caFile());
  const std::string second = textOf(testserver::writeTestCertificate(other).caFile);
  const std::string joined =
      written(temporaryFolder() + "/joined.pem", first.substr(0, first.size() - 1) + second);
  const std::string cut =
      written(temporaryFolder() + "/cut.pem", first + second.substr(0, second.size() / 2));
  const std::string der = writtenAsDer(caFile(), temporaryFolder() + "/ca.der");
  // A name that holds a line break, which the command must quote so that
  // it pastes back.
  const std::string brokenName = writtenAsDer(caFile(), temporaryFolder() + "/new\nline.der");
  const std::string encrypted =
      written(temporaryFolder() + "/encrypted.pem", encryptedPem(caFile()));
  const std::string bundle = written(temporaryFolder() + "/ca.p7b", pkcs7Der(caFile()));
  const std::string cannot = "': cannot load trusted certificates: ";
  const std::string joinedWords = cannot + "certificate 1 (line 1): bad end line (line " +
                                  std::to_string(lineCount(first)) +
                                  " holds its END line and the next BEGIN line: each END line "
                                  "must end with a line break)\n";
  const struct {
    std::vector<std::string> options;
    e2e::Environment environment;
    std::string err;
  } cases[] = {
      {{"--cafile", joined}, {}, "--cafile '" + joined + joinedWords},
      {{}, {{"SSL_CERT_FILE", joined}}, "SSL_CERT_FILE '" + joined + joinedWords},
      {{"--cafile", cut},
       {},
       "--cafile '" + cut + cannot + "certificate 2 (line " + std::to_string(lineCount(first) + 1) +
           "): bad end line\n"},
      {{"--cafile", der},
       {},
       "--cafile '" + der + cannot +
           "the file holds a DER certificate, not PEM (convert it with: openssl x509 -inform der "
           "-in " +
           der + " -out " + der + ".pem)\n"},
      {{"--cafile", brokenName},
       {},
       "--cafile '" + temporaryFolder() + "/new\\nline.der" + cannot +
           "the file holds a DER certificate, not PEM (convert it with: openssl x509 -inform der "
           "-in $'" +
           temporaryFolder() + "/new\\nline.der' -out $'" + temporaryFolder() +
           "/new\\nline.der.pem')\n"},
      {{"--cafile", encrypted},
       {},
       "--cafile '" + encrypted + cannot +
           "certificate 1 (line 1) is encrypted (a file of trusted certificates is read without a "
           "pass phrase)\n"},
      {{},
       {{"SSL_CERT_FILE", encrypted}},
       "SSL_CERT_FILE '" + encrypted + cannot +
           "certificate 1 (line 1) is encrypted (a file of trusted certificates is read without a "
           "pass phrase)\n"},
      {{"--cafile", bundle},
       {},
       "--cafile '" + bundle + cannot +
           "the file holds a PKCS #7 bundle, not PEM certificates (convert it with: openssl pkcs7 "
           "-inform der -print_certs -in " +
           bundle + " -out " + bundle + ".pem)\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = runWith(c.options, std::nullopt, c.environment);
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(0, server().acceptedConnections());
}

// An encrypted certificate is refused without a question: no pass phrase
// is asked for on a terminal, nor read from standard input.
TEST_P(CaFileTest, AnEncryptedCertificateIsRefusedWithoutAQuestion) {
  const e2e::ProgramRun& program = GetParam();
  const std::string encrypted =
      written(temporaryFolder() + "/encrypted.pem", encryptedPem(caFile()));
  const Reach reach = withOptions({"--cafile", encrypted});
  e2e::TerminalProgram terminal(e2e::programPath(program.program), reach.arguments,
                                reach.environment);
  // A pass phrase typed ahead, as a user answering a prompt would.
  terminal.writeLine("secret");
  const ProcessResult r = terminal.wait(std::chrono::seconds(20));
  EXPECT_TRUE(r.exitedWith(1)) << r.describe();
  EXPECT_NE(std::string::npos, r.out.find("--cafile '" + encrypted +
                                          "': cannot load trusted certificates: certificate 1 "
                                          "(line 1) is encrypted"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("pass phrase:")) << r.out;
  EXPECT_EQ(0, server().acceptedConnections());
}

// A line that begins with a NUL byte ends the file, as OpenSSL's own
// reading of it ends there: a CA after it is not trusted, one before it is.
TEST_P(CaFileTest, ALineThatBeginsWithANulEndsTheFile) {
  const std::string other = temporaryFolder() + "/other";
  ASSERT_TRUE(std::filesystem::create_directory(other));
  const std::string otherCa = textOf(testserver::writeTestCertificate(other).caFile);
  const std::string nulLine = std::string(4096, '\0') + "\n";
  const std::string after =
      written(temporaryFolder() + "/after.pem", otherCa + nulLine + textOf(caFile()));
  const ProcessResult untrusted = runWith({"--cafile", after}, std::nullopt);
  EXPECT_TRUE(untrusted.exitedWith(1)) << untrusted.describe();
  EXPECT_EQ("certificate verification of server '127.0.0.1:" + std::to_string(port()) +
                "' failed: self-signed certificate in certificate chain (the certificate was not "
                "issued by a CA in '" +
                after +
                "': the chain ends at root 'CN=VTRX test server CA', whose certificate is not "
                "trusted)\n",
            untrusted.err);
  EXPECT_TRUE(server().calls().calls().empty());

  const std::string before =
      written(temporaryFolder() + "/before.pem", textOf(caFile()) + nulLine + otherCa);
  const ProcessResult trusted = runWith({"--cafile", before}, std::nullopt);
  EXPECT_TRUE(trusted.exitedWith(0)) << trusted.describe();
  EXPECT_FALSE(server().calls().calls().empty());
}

// What needs no file is refused before any CA file is read: a server
// written as the unspecified address, and of the CLI programs a token that
// cannot be read; a CA file that could not serve is not named.
TEST_P(CaFileTest, WhatNeedsNoFileIsRefusedBeforeTheCaFileIsRead) {
  const e2e::ProgramRun& program = GetParam();
  const std::string fifo = temporaryFolder() + "/fifo.pem";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string zero = "0x0:" + std::to_string(port());
  const std::string unspecified = "server '" + zero +
                                  "' names no server: it is the unspecified address (read as "
                                  "0.0.0.0)\n";
  struct Case {
    std::vector<std::string> arguments;
    e2e::Environment environment;
    std::string err;
  };
  std::vector<Case> cases;
  if (program.program == "VTRXgetToken") {
    std::vector<std::string> arguments = {"--cafile", fifo, "-o", std::to_string(port()), "0x0"};
    arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
    cases.push_back({arguments, {}, unspecified});
  } else {
    std::vector<std::string> arguments = {"--cafile", fifo};
    arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
    const std::string zeroToken = base64Encode(zero + ":session");
    cases.push_back({arguments, {{"VTRX_TOKEN", zeroToken}}, unspecified});
    cases.push_back({arguments,
                     {{"VTRX_TOKEN", base64Encode("no port")}},
                     "Cannot decode token! Damaged or miss-formed token!\n"});
  }
  for (const Case& c : cases) {
    const ProcessResult r = e2e::runProgram(e2e::programPath(program.program), c.arguments,
                                            c.environment, program.input, std::chrono::seconds(20));
    EXPECT_TRUE(r.exitedWith(1)) << r.describe();
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(0, server().acceptedConnections());
}

INSTANTIATE_TEST_SUITE_P(Programs, CaFileTest, testing::ValuesIn(everyProgram()),
                         [](const testing::TestParamInfo<e2e::ProgramRun>& info) {
                           return info.param.program;
                         });

}  // namespace
