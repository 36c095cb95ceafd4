// Hexadecimal text for byte strings; the NT hash of a password is written as
// text with bytesToHex.
#pragma once

#include <string>

// Two characters per byte. An odd length throws std::runtime_error
// ("String is not valid length ..."). Each pair is read as a hexadecimal
// number like stream extraction does: a pair that starts without a digit gives
// 0, extraction stops at the first non-digit ("7g" gives 0x07), and a sign is
// accepted ("-1" gives 0xFF).
std::string hexToBytes(const std::string& hex);

// Two lowercase hexadecimal digits per byte, no separator; a count of zero or
// less gives the empty string.
std::string bytesToHex(const unsigned char* data, int count);
