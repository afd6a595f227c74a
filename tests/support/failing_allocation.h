#pragma once

#include <cstdint>

// While it lives, the allocation with the given index (from 0, over all heaps of both libraries) fails.
class FailingAllocation {
 public:
  enum class Afterwards { kRecover, kKeepFailing };

  explicit FailingAllocation(int64_t index, Afterwards afterwards = Afterwards::kRecover);
  ~FailingAllocation();

  // Whether that allocation has been asked for.
  bool reached() const;
};

// Runs `scenario(const FailingAllocation&)` with its first allocation failing, then its second, and so on, and last
// with none failing. Returns how many allocations it makes.
template <class Scenario>
int64_t failEachAllocation(Scenario scenario) {
  for (int64_t index = 0;; ++index) {
    const FailingAllocation failure(index);
    scenario(failure);
    if (!failure.reached()) return index;
  }
}
