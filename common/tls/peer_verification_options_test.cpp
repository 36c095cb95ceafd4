/*
 * Parses command lines through the real option table, then checks the resulting PeerVerification
 * and the environment-name mapping.
 */
#include "common/tls/peer_verification_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace po = boost::program_options;

namespace {

PeerVerification parse(std::vector<const char*> args) {
  po::options_description options("");
  addPeerVerificationOptions(options);
  // parse_command_line skips argv[0], so a program name is put first.
  args.insert(args.begin(), "program");
  po::variables_map values;
  po::store(po::parse_command_line(static_cast<int>(args.size()), args.data(), options), values);
  po::notify(values);
  return peerVerificationFrom(values);
}

TEST(PeerVerificationOptions, VerifyByDefaultCafileAndInsecure) {
  EXPECT_TRUE(parse({}).verify);
  EXPECT_EQ("", parse({}).caFile);
  EXPECT_EQ("/tmp/ca.pem", parse({"--cafile", "/tmp/ca.pem"}).caFile);
  EXPECT_TRUE(parse({"--cafile", "/tmp/ca.pem"}).verify);
  EXPECT_FALSE(parse({"--insecure"}).verify);
  EXPECT_FALSE(parse({"--insecure", "--cafile", "/tmp/ca.pem"}).verify);
  // bool_switch takes no value and --cafile needs one, so both lines make parsing throw po::error.
  EXPECT_THROW(parse({"--insecure=yes"}), po::error);
  EXPECT_THROW(parse({"--cafile"}), po::error);
}

TEST(MapCafileEnvironmentName, OnlyTheExactNameMaps) {
  EXPECT_EQ("cafile", mapCafileEnvironmentName("VTRX_CAFILE"));
  // Near misses in case, suffix, prefix or trailing space, and other variables, are each checked
  // alone.
  for (const char* other : {"vtrx_cafile", "VTRX_CAFILE2", "XVTRX_CAFILE", "VTRX_CAFILE ", "CAFILE",
                            "cafile", "PATH", "", "VTRX_INSECURE", "VTRX_TOKEN"}) {
    EXPECT_EQ("", mapCafileEnvironmentName(other)) << other;
  }
}

}  // namespace
