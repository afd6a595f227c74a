// A lock in one word, for sections that last a few instructions.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstdint>

inline bool trySpinLock(std::atomic<uint32_t>& word) {
  uint32_t expected = 0;
  return word.load(std::memory_order_relaxed) == 0 &&
         word.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

inline void spinLock(std::atomic<uint32_t>& word) {
  // A holder that has lost its processor cannot let go while others spin on it.
  constexpr int kSpinsBeforeYielding = 1000;
  for (;; sched_yield()) {
    for (int spin = 0; spin < kSpinsBeforeYielding; ++spin) {
      if (trySpinLock(word)) return;
    }
  }
}

inline void spinUnlock(std::atomic<uint32_t>& word) { word.store(0, std::memory_order_release); }

class SpinGuard {
 public:
  explicit SpinGuard(std::atomic<uint32_t>& word) : word_(word) { spinLock(word_); }
  ~SpinGuard() { spinUnlock(word_); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  std::atomic<uint32_t>& word_;
};
