// Printable texts of call arguments for the record of calls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common_types.h"

namespace testserver {

using Arguments = std::vector<std::pair<std::string, std::string>>;

std::string boolText(bool value);

// The struct's debug text under `name`, then its fields under "name.field".
void addUserArguments(Arguments& arguments, const std::string& name,
                      const kelvora::thrift::common::VXUser& user);
void addGroupArguments(Arguments& arguments, const std::string& name,
                       const kelvora::thrift::common::VXGroup& group);
void addLogonArguments(Arguments& arguments, const std::string& name,
                       const kelvora::thrift::common::LoginAuthInfo& authinfo);

}  // namespace testserver
