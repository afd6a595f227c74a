// The test programs are linked with --wrap, which sends the libraries' allocations here.
#include "support/failing_allocation.h"

#include <atomic>

namespace {

std::atomic<bool> armed, keepFailing;
std::atomic<int64_t> countdown;

bool shouldFail(uint32_t size) {
  // Relaxed, so that this hides no race from ThreadSanitizer.
  if (size == 0 || !armed.load(std::memory_order_relaxed)) return false;
  const int64_t left = countdown.fetch_sub(1, std::memory_order_relaxed);
  return left == 0 || (left < 0 && keepFailing.load(std::memory_order_relaxed));
}

}  // namespace

FailingAllocation::FailingAllocation(int64_t index, Afterwards afterwards) {
  countdown = index;
  keepFailing = afterwards == Afterwards::kKeepFailing;
  armed = true;
}

FailingAllocation::~FailingAllocation() { armed = false; }

bool FailingAllocation::reached() const { return countdown < 0; }

extern "C" {

void* __real_kvr_swp_Heap2_malloc(void* heap, uint32_t size);
void* __real_kvr_sqc_Heap2_malloc(void* heap, uint32_t size);

void* __wrap_kvr_swp_Heap2_malloc(void* heap, uint32_t size) {
  return shouldFail(size) ? nullptr : __real_kvr_swp_Heap2_malloc(heap, size);
}

void* __wrap_kvr_sqc_Heap2_malloc(void* heap, uint32_t size) {
  return shouldFail(size) ? nullptr : __real_kvr_sqc_Heap2_malloc(heap, size);
}
}
