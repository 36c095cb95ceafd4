#include "common/text/base64.h"

#include <algorithm>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>

namespace {

using boost::archive::iterators::base64_from_binary;
using boost::archive::iterators::binary_from_base64;
using boost::archive::iterators::transform_width;

// 6-bit groups of the bytes (the last one zero-filled), as base64 characters.
using Base64Characters = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
// Bytes gathered from the 6-bit values of base64 characters; bits left over
// at the end are dropped.
using Base64Bytes = transform_width<binary_from_base64<std::string::const_iterator>, 8, 6>;

}  // namespace

std::string base64Encode(const std::string& bytes) {
  std::string text(Base64Characters(bytes.begin()), Base64Characters(bytes.end()));
  text.append((3 - bytes.size() % 3) % 3, '=');
  return text;
}

std::string base64UrlEncode(const std::string& bytes) {
  std::string text = base64Encode(bytes);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      text[i] = '-';
    } else if (text[i] == '/') {
      text[i] = '_';
    } else if (text[i] == '=') {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::string base64Decode(const std::string& text) {
  std::string padded = text;
  if (padded.size() < 4)
    padded.resize(4, '=');
  else if (padded.size() % 2 != 0)
    padded.push_back('=');

  std::string bytes(Base64Bytes(padded.cbegin()), Base64Bytes(padded.cend()));

  // "=" decodes as zero bits; the padding at the end stands for bytes that
  // were never there, but never more than two of them.
  const size_t padding = std::count(padded.end() - 4, padded.end(), '=');
  bytes.resize(bytes.size() - std::min<size_t>(padding, 2));
  return bytes;
}

std::string base64UrlDecode(std::string text) {
  if (!text.empty()) {
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    text.append((4 - text.size() % 4) % 4, '=');
  }
  return base64Decode(text);
}
