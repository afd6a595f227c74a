/*
 * Grows chains of pairs outward from one frame, length by length, and multiplies up the motions
 * along them.
 */
#include "panorama/engine/version2/pair_search.h"

bool engine::PairSearch::run(int32_t start, std::span<const Way> ways) {
  std::ranges::fill(chains_, Chain{kUnreached, kIdentityMotion});
  chains_[start].length = 0;
  bool returns = false;
  int32_t longest = 0;

  const auto expand = [&](int32_t frame) {
    const Chain& here = chains_[frame];
    for (int32_t index = 0; index < pairs_.size; ++index) {
      const Panorama4Engine2Pair& pair = pairs_[index];
      const bool forward = pair.first == frame;
      if (!forward && pair.second != frame) continue;
      if (!ways.empty() && ways[index] != (forward ? Way::kForward : Way::kBackward)) continue;
      const int32_t next = forward ? pair.second : pair.first;
      // Noted before the next test, which would hide it, as the start already has length 0.
      returns |= next == start;
      if (chains_[next].length != kUnreached) continue;
      longest = here.length + 1;
      chains_[next] = {longest, normalisedProduct(forward ? pair.motion : reversed(pair.motion), here.motion)};
    }
  };
  // Going by length finds the shortest chains first. The loop ends after a length from which no
  // new frame is reached.
  for (int32_t length = 0; length <= longest; ++length) {
    for (int32_t frame = 0; frame < std::ssize(chains_); ++frame) {
      if (chains_[frame].length == length) expand(frame);
    }
  }
  return returns;
}
