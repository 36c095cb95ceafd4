/*
 * Checks that Thrift's GlobalOutput writes to standard error by default. Then, once silentOutput
 * is installed, its plain, printf and perror forms write nothing to either stream. Installing it
 * changes global state for the rest of the test binary.
 */
#include "common/process/silent_output.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <thrift/TOutput.h>

namespace {

using apache::thrift::GlobalOutput;

TEST(SilentOutput, SilencesTheThriftLibrarysDiagnostics) {
  // Without the sink the library does print its diagnostics.
  testing::internal::CaptureStderr();
  GlobalOutput("library diagnostic");
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("library diagnostic"));

  GlobalOutput.setOutputFunction(silentOutput);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  GlobalOutput("library diagnostic");
  GlobalOutput.printf("formatted %d %s", 42, "diagnostic");
  GlobalOutput.perror("failing call: ", ECONNREFUSED);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
