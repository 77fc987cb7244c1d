/*
 * Copies unreserved bytes through and writes each other byte as three characters, so multi-byte
 * UTF-8 text is encoded byte by byte.
 */
#include "net/percent_encode.h"
#include "base/ascii.h"

namespace {

bool isUnreserved(unsigned char byte) {
  return ascii::isAlphanumeric(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string percentEncodeQueryValue(std::string_view text) {
  constexpr std::string_view hexDigits = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    // A plain char may be negative, and its shifted value would then index outside hexDigits; 0xC3
    // gives %C3.
    const auto byte = static_cast<unsigned char>(c);
    if (isUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += hexDigits[byte >> 4];
      encoded += hexDigits[byte & 0x0F];
    }
  }
  return encoded;
}
