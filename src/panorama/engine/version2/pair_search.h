// A breadth-first search through the inner engine's pairs, from one frame to all that chains of pairs lead to.
#pragma once

#include "core/kvr_swp_allocation.h"
#include "panorama/engine/version2/inner_engine.h"

namespace engine {

class PairSearch {
 public:
  static constexpr int32_t kUnreached = INT32_MAX;

  // The way in which a pair may be followed.
  enum class Way : uint8_t { kNeither, kForward, kBackward };

  struct Chain {
    int32_t length;  // In pairs.
    Motion motion;   // From the start, along the chain.

    // Whether the chain joins two frames that no single pair joins.
    bool isIndirect(int32_t longest = kUnreached - 1) const { return length >= 2 && length <= longest; }
  };

  // The pairs may grow between runs, and name only frames below `frameCount`. It is false without memory.
  PairSearch(const kvr_swp_List<Panorama4Engine2Pair>& pairs, int32_t frameCount)
      : pairs_(pairs), chains_(pairs.env, frameCount) {}
  explicit operator bool() const { return static_cast<bool>(chains_); }

  // `ways` has an entry for each pair; without it every pair leads both ways. Tells whether a chain returns to the
  // start.
  bool run(int32_t start, std::span<const Way> ways = {});

  // The shortest chain. Among equals it comes through the lowest frame, and then through the oldest pair.
  const Chain& to(int32_t frame) const { return chains_[frame]; }

 private:
  const kvr_swp_List<Panorama4Engine2Pair>& pairs_;
  kvr_swp_Scratch<Chain> chains_;
};

}  // namespace engine
