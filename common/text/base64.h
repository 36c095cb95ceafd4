// Base64 and base64url text for byte strings: the session token is written
// with base64Encode and read back with base64Decode.
#pragma once

#include <string>

// Standard base64 (A-Z a-z 0-9 + /) with "=" padding to a multiple of four.
std::string base64Encode(const std::string& bytes);

// Base64url ("-" and "_" in place of "+" and "/") without padding.
std::string base64UrlEncode(const std::string& bytes);

// Decodes standard base64; unpadded text is accepted. A character outside the
// alphabet and "=" throws boost::archive::iterators::dataflow_exception
// ("attempt to decode a value not in base64 char set").
std::string base64Decode(const std::string& text);

// Decodes base64url (standard base64 is accepted too); throws as base64Decode.
std::string base64UrlDecode(std::string text);
