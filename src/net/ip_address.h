// IP address literals, both families in one form so that they compare alike.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// IPv4 addresses are held as IPv4-mapped IPv6 addresses (::ffff:a.b.c.d).
using IpAddress = std::array<std::uint8_t, 16>;

// The address that `text` spells (dotted IPv4 or IPv6 without brackets), if it spells one.
std::optional<IpAddress> parseIpAddress(std::string_view text);

struct IpRange {
  IpAddress Base{};
  int PrefixBits = 0;  // of the 128 bits of the mapped form
  bool contains(const IpAddress& address) const;
};

// The range that "<address>/<prefix length>" spells, if it spells one.
std::optional<IpRange> parseIpRange(std::string_view text);
