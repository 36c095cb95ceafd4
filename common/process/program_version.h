// The version every program of the suite reports with -v.
#pragma once

#include <ostream>
#include <string>

constexpr const char* kSuiteVersion = "1.3.1482.0";
constexpr const char* kSuiteCommit = "33e2975c";

// Writes "<program> 1.3.1482.0 (commit 33e2975c )" and a newline.
void printVersionLine(std::ostream& out, const std::string& program);
