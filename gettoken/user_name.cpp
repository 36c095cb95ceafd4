/*
 * boost::split returns one more part than there are backslashes, so only a single backslash gives
 * the two parts used here; "A\\B\\C" gives three parts and stays whole.
 */
#include "gettoken/user_name.h"

#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

DomainUser splitUserName(const std::string& userName) {
  DomainUser result{".", userName};
  std::vector<std::string> parts;
  boost::split(parts, userName, boost::is_any_of("\\"));
  if (parts.size() == 2) {
    result.domain = parts[0];
    result.user = parts[1];
  }
  return result;
}
