// The integer square root, and byte order.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/numeric.h"
#include "core/status.h"

// Rounded down; 0 for a negative number.
constexpr int32_t kvr_swp_isqrt(int32_t n) { return static_cast<int32_t>(floorSqrt(std::max(n, 0))); }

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
