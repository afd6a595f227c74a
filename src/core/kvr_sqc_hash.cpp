/*
 * Computes both hash forms with one routine, a template over the number of 32-bit lanes. Absorb
 * folds the data into the caller's state, then avalanche spreads the bits within each word; the
 * wide form also adds the lanes into one another before and after that step. The state is changed
 * in place, so the seeds must be set again before each new hash.
 */
#include "core/kvr_sqc_hash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// Blocks are copied straight into words, so the machine's byte order decides the result.
static_assert(std::endian::native == std::endian::little);

struct Lane {
  uint32_t firstFactor;
  int wordRotation;
  uint32_t secondFactor;
  int stateRotation;
  uint32_t addend;
};

constexpr std::array<Lane, 1> kOneLane = {{{0xCC9E2D51, 15, 0x1B873593, 13, 0xE6546B64}}};
constexpr std::array<Lane, 4> kFourLanes = {{{0x239B961B, 15, 0xAB0E9789, 19, 0x561CCD1B},
                                             {0xAB0E9789, 16, 0x38B34AE5, 17, 0x0BCAA747},
                                             {0x38B34AE5, 17, 0xA1E38B93, 15, 0x96CD1C35},
                                             {0xA1E38B93, 18, 0x239B961B, 13, 0x32AC3B17}}};

// Mixes in the whole blocks, then the rest padded with zeros, then the length.
template <size_t count>
void absorb(uint32_t* state, const std::array<Lane, count>& lanes, const void* data, int32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t left = std::max(length, 0); left > 0;) {
    std::array<uint32_t, count> block{};
    const size_t taken = std::min(left, sizeof block);
    std::memcpy(block.data(), bytes, taken);
    for (size_t i = 0; i < count; ++i) {
      const Lane& lane = lanes[i];
      state[i] ^= std::rotl(block[i] * lane.firstFactor, lane.wordRotation) * lane.secondFactor;
      // A short last block skips the rest of the round. With four lanes and 20 bytes, the last 4
      // bytes reach lane 0 alone, since a zero word mixes in as zero and leaves its lane
      // unchanged.
      if (taken < sizeof block) continue;
      // The order of the lanes counts: the first three add a neighbour not yet updated for this
      // block, the last adds lane 0 after its update.
      const uint32_t neighbour = count > 1 ? state[(i + 1) % count] : 0;
      state[i] = (std::rotl(state[i], lane.stateRotation) + neighbour) * 5 + lane.addend;
    }
    bytes += taken;
    left -= taken;
  }
  for (size_t i = 0; i < count; ++i) state[i] ^= length;
}

uint32_t avalanche(uint32_t hash) {
  hash = (hash ^ hash >> 16) * 0x85EBCA6B;
  hash = (hash ^ hash >> 13) * 0xC2B2AE35;
  return hash ^ hash >> 16;
}

// Turns 1, 2, 3, 4 into 10, 12, 13, 14: the sum goes to lane 0 first and from there to the others.
void crossAdd(uint32_t state[4]) {
  state[0] += state[1] + state[2] + state[3];
  for (int i = 1; i < 4; ++i) state[i] += state[0];
}

}  // namespace

void kvr_sqc_fasthash32(uint32_t* state, const void* data, int32_t length) {
  absorb(state, kOneLane, data, length);
  *state = avalanche(*state);
}

void kvr_sqc_fasthash128(uint32_t state[4], const void* data, int32_t length) {
  absorb(state, kFourLanes, data, length);
  crossAdd(state);
  std::transform(state, state + 4, state, avalanche);
  crossAdd(state);
}
