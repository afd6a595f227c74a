#pragma once

#include <cstdlib>

// A fuzzer's assertion, which holds in every build.
inline void require(bool condition) {
  if (!condition) std::abort();
}
