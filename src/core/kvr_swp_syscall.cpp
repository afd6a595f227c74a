#include "core/kvr_swp_syscall.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <span>

namespace {

// Room for 1024 processors, as the C library's set has. The kernel counts the set in whole words.
using kvr_swp_ProcessorSet = std::array<unsigned long, 1024 / (8 * sizeof(unsigned long))>;

// The words that the kernel filled; none when it refuses.
std::span<const unsigned long> kvr_swp_Syscall_readAffinity(kvr_swp_ProcessorSet& set) {
  set = {};
  const long bytes = syscall(SYS_sched_getaffinity, 0, sizeof set, set.data());
  if (bytes <= 0) return {};
  return std::span(set).first(std::min(static_cast<size_t>(bytes) / sizeof(unsigned long), set.size()));
}

}  // namespace

uint32_t kvr_swp_Syscall_getProcessorMask(const kvr_swp_Env*) {
  kvr_swp_ProcessorSet set;
  const std::span<const unsigned long> words = kvr_swp_Syscall_readAffinity(set);
  return words.empty() ? kvr_swp_kAllProcessors : static_cast<uint32_t>(words[0]);
}

int32_t kvr_swp_Syscall_getNumberOfProcessors(const kvr_swp_Env*) {
  kvr_swp_ProcessorSet set;
  const std::span<const unsigned long> words = kvr_swp_Syscall_readAffinity(set);
  const int32_t count = std::transform_reduce(words.begin(), words.end(), 0, std::plus<>(),
                                              [](unsigned long word) { return std::popcount(word); });
  return count > 0 ? count : static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_CONF), 1L));
}

LibraryStatus kvr_swp_Syscall_setThreadAffinityMask(const kvr_swp_Env*, uint32_t mask) {
  const unsigned long processors = mask;  // The kernel counts the set in whole words.
  return systemStatus(static_cast<int>(syscall(SYS_sched_setaffinity, 0, sizeof processors, &processors)));
}
