// The request stage: one HTTPS GET of a category's search page.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "categories.h"

// Bounds on the parts the site cannot be trusted to keep short. A search page is some hundred
// kilobytes and arrives within seconds; these stop only a stalled or endless server. The
// program always uses the defaults; only the test seam sets others.
struct RequestBounds {
  // Name resolution, TCP, the proxy and TLS together.
  std::chrono::milliseconds Connect = std::chrono::seconds(30);
  // The TLS handshake, counted from the first TCP connection (to the site or the proxy).
  std::chrono::milliseconds Handshake = std::chrono::seconds(10);
  // The whole request, the body included.
  std::chrono::milliseconds Request = std::chrono::seconds(120);
  // The body kept, after decoding: far above any search page (a few hundred kilobytes), and
  // small enough that the tree parsed from it keeps a whole run's memory bounded.
  std::size_t BodyBytes = std::size_t{16} << 20;
  // The lines after the body (a chunked body's trailers), in count and bytes: a page needs
  // none of them, and libcurl keeps each one it hands over.
  std::size_t TrailerLines = 256;
  std::size_t TrailerBytes = std::size_t{64} << 10;
};

// The body of the search page for `searchString`; empty when the request fails.
std::string fetchSearchPage(const UrlItem& category, std::string_view searchString,
                            const RequestBounds& bounds = {});
