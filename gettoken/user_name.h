// The administrator's user name as the token tool takes it, DOMAIN\USER,
// split into the domain and the user that the logon sends.
#pragma once

#include <string>

struct DomainUser {
  std::string domain;
  std::string user;
};

// Exactly one backslash separates domain and user (either may be empty).
// Any other name, without a backslash or with two or more, is the user as
// a whole in the domain ".".
DomainUser splitUserName(const std::string& userName);
