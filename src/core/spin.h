// A lock in one word, for sections that last a few instructions.
//
// None is recursive, and only the thread that took a word lets go of it. Where preconditions are checked, a held word
// marks its holder, so that a thread that breaks either rule traps rather than spins for ever; in release it holds 1.
#pragma once

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/precondition.h"

// What a held word holds: a mark of the calling thread, which no other thread's equals, or 1.
inline uint32_t spinHolder() {
  if constexpr (kPreconditionsChecked) {
    // errno is the thread's own, so its address tells threads apart. It is counted in 8-byte units, so that the word
    // spans 32 GiB, far more than lies between two threads' errno, and made odd so that it is never 0.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&errno) >> 3) | 1;
  } else {
    return 1;
  }
}

// Whether the calling thread holds the word. Known only where preconditions are checked.
inline bool isSpinHeldHere(const std::atomic<uint32_t>& word) {
  return kPreconditionsChecked && word.load(std::memory_order_relaxed) == spinHolder();
}

inline bool trySpinLock(std::atomic<uint32_t>& word) {
  uint32_t expected = 0;
  return word.load(std::memory_order_relaxed) == 0 &&
         word.compare_exchange_strong(expected, spinHolder(), std::memory_order_acquire);
}

inline void spinLock(std::atomic<uint32_t>& word) {
  KVR_EXPECTS(!isSpinHeldHere(word));
  // A holder that has lost its processor cannot let go while others spin on it.
  constexpr int kSpinsBeforeYielding = 1000;
  for (;; sched_yield()) {
    for (int spin = 0; spin < kSpinsBeforeYielding; ++spin) {
      if (trySpinLock(word)) return;
    }
  }
}

inline void spinUnlock(std::atomic<uint32_t>& word) {
  KVR_EXPECTS(isSpinHeldHere(word));
  word.store(0, std::memory_order_release);
}

class SpinGuard {
 public:
  explicit SpinGuard(std::atomic<uint32_t>& word) : word_(word) { spinLock(word_); }
  ~SpinGuard() { spinUnlock(word_); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  std::atomic<uint32_t>& word_;
};
