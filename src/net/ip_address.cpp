/*
 * Turns IP address and CIDR literals into one 16-byte form, IPv4 prefixes being lengthened by 96
 * bits to suit, so that the range test compares bits without knowing the family.
 */
#include "net/ip_address.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <string>

namespace {

std::optional<int> parseDecimal(std::string_view text, int max) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only a number that fills the whole text passes; from_chars reads a minus sign, hence the lower
  // bound.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0 ||
      value > max)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  const std::string terminated(text);  // inet_pton wants a C string
  IpAddress address{};
  if (inet_pton(AF_INET6, terminated.c_str(), address.data()) == 1) return address;
  in_addr v4{};
  if (inet_pton(AF_INET, terminated.c_str(), &v4) != 1) return std::nullopt;
  address[10] = address[11] = 0xFF;
  std::memcpy(address.data() + 12, &v4, sizeof v4);
  return address;
}

bool IpRange::contains(const IpAddress& address) const {
  // Base may have bits set past the prefix, as they are never compared; a prefix of 0 holds every
  // address.
  for (int bit = 0; bit < PrefixBits; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((address[bit / 8] & mask) != (Base[bit / 8] & mask)) return false;
  }
  return true;
}

std::optional<IpRange> parseIpRange(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view addressText = text.substr(0, slash);
  const auto base = parseIpAddress(addressText);
  if (!base) return std::nullopt;
  const bool isV4 = addressText.find(':') == std::string_view::npos;
  const auto prefix = parseDecimal(text.substr(slash + 1), isV4 ? 32 : 128);
  if (!prefix) return std::nullopt;
  return IpRange{*base, *prefix + (isV4 ? 96 : 0)};
}
