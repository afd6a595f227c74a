// A lock in one word, for sections that last a few instructions.
#pragma once

#include <atomic>
#include <cstdint>

inline bool trySpinLock(std::atomic<uint32_t>& word) {
  uint32_t expected = 0;
  return word.load(std::memory_order_relaxed) == 0 &&
         word.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

inline void spinLock(std::atomic<uint32_t>& word) {
  while (!trySpinLock(word)) {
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
