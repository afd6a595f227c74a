// The integer square root, and byte order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>

#include "core/status.h"

// Rounded down; 0 for a negative number.
constexpr int32_t kvr_swp_isqrt(int32_t n) {
  if (n <= 0) return 0;
  // Newton's iteration falls towards the root from any start above it.
  int32_t root = 1 << (std::bit_width(static_cast<uint32_t>(n)) + 1) / 2;
  for (int32_t next; (next = (root + n / root) / 2) < root;) root = next;
  return root;
}

// Reverses a value's bytes in place.
template <size_t size>
LibraryStatus kvr_swp_swapbo(void* value) {
  if (!value) return kErrorArgument;
  std::reverse(static_cast<std::byte*>(value), static_cast<std::byte*>(value) + size);
  return kOk;
}

inline constexpr auto kvr_swp_swapbo2 = kvr_swp_swapbo<2>;
inline constexpr auto kvr_swp_swapbo4 = kvr_swp_swapbo<4>;
inline constexpr auto kvr_swp_swapbo8 = kvr_swp_swapbo<8>;
