// Blocks of finished arenas are kept, a few per thread, for the next parse on that thread: a
// process that parses page after page then reuses memory the kernel has already mapped
// instead of faulting in fresh pages every time. A single parse gains nothing from it.
#include "html/arena.h"

#include <array>

namespace html {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HTML_ARENA_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HTML_ARENA_UNDER_ASAN)
// A kept block would hide a use of a freed document from the address sanitizer.
constexpr size_t keptBytes = 0;
#else
constexpr size_t keptBytes = size_t(64) << 20;
#endif
constexpr size_t keptBlocks = 4;

struct BlockCache {
  std::array<std::unique_ptr<char[]>, keptBlocks> bytes;
  std::array<size_t, keptBlocks> sizes{};
  ~BlockCache();
};

// Trivially destructible, so it can still be read by arenas freed during thread exit, after
// the cache itself is gone.
thread_local bool cacheGone = false;
thread_local BlockCache cache;

BlockCache::~BlockCache() {
  cacheGone = true;
}

}  // namespace

Arena::Block Arena::takeBlock(size_t size) {
  if (!cacheGone) {
    size_t best = keptBlocks;
    for (size_t i = 0; i < keptBlocks; ++i) {
      if (cache.bytes[i] && cache.sizes[i] >= size &&
          (best == keptBlocks || cache.sizes[i] < cache.sizes[best])) {
        best = i;
      }
    }
    if (best != keptBlocks) return {std::move(cache.bytes[best]), cache.sizes[best]};
  }
  return {std::make_unique_for_overwrite<char[]>(size), size};
}

void Arena::release() {
  for (Block& block : blocks_) {
    if (cacheGone || block.size > keptBytes) continue;
    size_t kept = 0;
    size_t smallest = 0;
    for (size_t i = 0; i < keptBlocks; ++i) {
      if (cache.bytes[i]) kept += cache.sizes[i];
      if (!cache.bytes[i] || cache.sizes[i] < cache.sizes[smallest]) smallest = i;
    }
    const bool fits =
        kept - (cache.bytes[smallest] ? cache.sizes[smallest] : 0) + block.size <= keptBytes;
    if (fits && (!cache.bytes[smallest] || cache.sizes[smallest] < block.size)) {
      cache.bytes[smallest] = std::move(block.bytes);
      cache.sizes[smallest] = block.size;
    }
  }
  blocks_.clear();
}

}  // namespace html
