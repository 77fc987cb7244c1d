// Warm benchmarks parse page after page; glibc's allocator would hand large blocks back to the
// kernel after each one and fault them in again for the next, at thresholds that move with
// whatever was freed last, so one parser's allocations would change another's times. Keeping
// freed memory makes every parser of a run meet the same allocator; a single run pays that
// first touch once, and the cold benchmarks and bench/run_vs_curl measure it there.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bench {

// Whether the allocator now keeps freed memory for the process.
inline bool keepFreedMemory() {
#if defined(__GLIBC__)
  constexpr int largestMmapThreshold = 32 << 20;  // glibc's bound on 64-bit systems
  return mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1 &&
         mallopt(M_MMAP_THRESHOLD, largestMmapThreshold) == 1;
#else
  return false;
#endif
}

}  // namespace bench
