/*
 * Converts between bytes and hex text: hexToBytes reads each pair by stream extraction, and
 * bytesToHex indexes a digit table by each nibble.
 */
#include "common/text/hex.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

std::string hexToBytes(const std::string& hex) {
  if (hex.size() % 2 != 0)
    throw std::runtime_error("String is not valid length ...");

  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    // A fresh stream per pair keeps one bad pair from failing the rest; value stays 0 when nothing
    // is extracted.
    std::istringstream pair(hex.substr(i, 2));
    unsigned int value = 0;
    pair >> std::hex >> value;
    bytes.push_back(static_cast<char>(value & 0xFF));
  }
  return bytes;
}

std::string bytesToHex(const unsigned char* data, int count) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  if (count <= 0)
    return hex;
  hex.reserve(2 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    hex.push_back(digits[data[i] >> 4]);
    hex.push_back(digits[data[i] & 0x0F]);
  }
  return hex;
}
