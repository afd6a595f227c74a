// Sequentially consistent operations on a shared counter. The arithmetic wraps.
#pragma once

#include <atomic>
#include <cstdint>

using kvr_swp_AtomicInt32 = std::atomic<int32_t>;

inline int32_t kvr_swp_AtomicInt32_getAndSet(kvr_swp_AtomicInt32* counter, int32_t value) {
  return counter->exchange(value);
}
inline int32_t kvr_swp_AtomicInt32_getAndIncrement(kvr_swp_AtomicInt32* counter) { return (*counter)++; }
inline int32_t kvr_swp_AtomicInt32_getAndDecrement(kvr_swp_AtomicInt32* counter) { return (*counter)--; }
inline int32_t kvr_swp_AtomicInt32_getAndAdd(kvr_swp_AtomicInt32* counter, int32_t delta) {
  return counter->fetch_add(delta);
}

inline int32_t kvr_swp_AtomicInt32_addAndGet(kvr_swp_AtomicInt32* counter, int32_t delta) {
  return static_cast<int32_t>(int64_t{counter->fetch_add(delta)} + delta);
}
inline int32_t kvr_swp_AtomicInt32_incrementAndGet(kvr_swp_AtomicInt32* counter) {
  return kvr_swp_AtomicInt32_addAndGet(counter, 1);
}
inline int32_t kvr_swp_AtomicInt32_decrementAndGet(kvr_swp_AtomicInt32* counter) {
  return kvr_swp_AtomicInt32_addAndGet(counter, -1);
}
