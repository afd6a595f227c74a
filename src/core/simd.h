// 128-bit vectors that give the same bytes on Arm and x86-64.
//
// Arithmetic, shifts, comparisons and `mask ? a : b` are the compiler's own operators, and `I16x8{} + value` fills
// every lane. What they cannot express well is here, and this is the only file that holds intrinsics. Where a comment
// limits an argument, the two processors disagree beyond that limit.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/numeric.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#define KVR_NEON_OR_SSE(neon, sse) neon
#elif defined(__SSE4_1__)
#include <smmintrin.h>
#define KVR_NEON_OR_SSE(neon, sse) sse
#else
#error "The vector kernels need 64-bit Arm, or x86-64 with SSE4.1"
#endif

namespace simd {

using U8x16 = uint8_t __attribute__((vector_size(16)));
using I8x16 = int8_t __attribute__((vector_size(16)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using I16x8 = int16_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));
using U64x2 = uint64_t __attribute__((vector_size(16)));
using F64x2 = double __attribute__((vector_size(16)));

// The same 128 bits as other lanes.
template <class To, class From>
To as(From vector) {
  return std::bit_cast<To>(vector);
}

#if !defined(__aarch64__)
template <class Vector>
__m128i sse(Vector vector) {
  return as<__m128i>(vector);
}
#endif

// Loading and storing. No address has to be aligned.

template <class Vector = U8x16>
Vector load(const void* address) {
  return loadUnaligned<Vector>(address);
}

// Eight bytes into the low half; the high half is zero.
template <class Vector = U8x16>
Vector loadLow(const void* address) {
  return as<Vector>(U64x2{loadUnaligned<uint64_t>(address), 0});
}

// Two bytes from each of four offsets, which are not negative, in the low half; the high half is zero. Each load goes
// straight into its lane, which left to the compiler takes a move for every other lane and more to join them.
inline U16x8 gatherPairs(const uint8_t* base, I32x4 offsets) {
  const auto at = [base](uint32_t offset) { return loadUnaligned<uint16_t>(base + offset); };
#if defined(__aarch64__)
  return U16x8{at(offsets[0]), at(offsets[1]), at(offsets[2]), at(offsets[3]), 0, 0, 0, 0};
#else
  __m128i pairs = _mm_cvtsi32_si128(at(offsets[0]));
  pairs = _mm_insert_epi16(pairs, at(offsets[1]), 1);
  pairs = _mm_insert_epi16(pairs, at(offsets[2]), 2);
  return as<U16x8>(_mm_insert_epi16(pairs, at(offsets[3]), 3));
#endif
}

// Two bytes from each of eight offsets, which are not negative: the four of `low`, then those of `high`.
inline U16x8 gatherPairs(const uint8_t* base, I32x4 low, I32x4 high) {
  const auto at = [base](uint32_t offset) { return loadUnaligned<uint16_t>(base + offset); };
#if defined(__aarch64__)
  return U16x8{at(low[0]), at(low[1]), at(low[2]), at(low[3]), at(high[0]), at(high[1]), at(high[2]), at(high[3])};
#else
  __m128i pairs = as<__m128i>(gatherPairs(base, low));
  pairs = _mm_insert_epi16(pairs, at(high[0]), 4);
  pairs = _mm_insert_epi16(pairs, at(high[1]), 5);
  pairs = _mm_insert_epi16(pairs, at(high[2]), 6);
  return as<U16x8>(_mm_insert_epi16(pairs, at(high[3]), 7));
#endif
}

// Four bytes from each of four offsets, which are not negative. Each load goes straight into its lane, which left to
// the compiler takes a fifth instruction to join two halves.
inline U8x16 gatherQuads(const uint8_t* base, I32x4 offsets) {
  const auto at = [base](uint32_t offset) { return loadUnaligned<uint32_t>(base + offset); };
#if defined(__aarch64__)
  return as<U8x16>(U32x4{at(offsets[0]), at(offsets[1]), at(offsets[2]), at(offsets[3])});
#else
  __m128i quads = _mm_cvtsi32_si128(static_cast<int32_t>(at(offsets[0])));
  quads = _mm_insert_epi32(quads, static_cast<int32_t>(at(offsets[1])), 1);
  quads = _mm_insert_epi32(quads, static_cast<int32_t>(at(offsets[2])), 2);
  return as<U8x16>(_mm_insert_epi32(quads, static_cast<int32_t>(at(offsets[3])), 3));
#endif
}

// One word from each of four bases, at the same offset from each.
inline U32x4 gatherWords(const std::array<const uint32_t*, 4>& bases, ptrdiff_t offset) {
#if defined(__aarch64__)
  uint32x4_t words = vld1q_dup_u32(bases[0] + offset);
  words = vld1q_lane_u32(bases[1] + offset, words, 1);
  words = vld1q_lane_u32(bases[2] + offset, words, 2);
  return vld1q_lane_u32(bases[3] + offset, words, 3);
#else
  __m128i words = _mm_cvtsi32_si128(static_cast<int32_t>(bases[0][offset]));
  words = _mm_insert_epi32(words, static_cast<int32_t>(bases[1][offset]), 1);
  words = _mm_insert_epi32(words, static_cast<int32_t>(bases[2][offset]), 2);
  return as<U32x4>(_mm_insert_epi32(words, static_cast<int32_t>(bases[3][offset]), 3));
#endif
}

template <class Vector>
void store(void* address, Vector vector) {
  storeUnaligned(address, vector);
}

template <class Vector>
void storeLow(void* address, Vector vector) {
  storeUnaligned<uint64_t>(address, as<U64x2>(vector)[0]);
}

template <class Vector>
void storeHigh(void* address, Vector vector) {
  storeUnaligned<uint64_t>(address, as<U64x2>(vector)[1]);
}

// Moving lanes.

// a0 b0 a1 b1 ... from the low halves.
template <class Vector>
Vector zipLow(Vector a, Vector b) {
  if constexpr (sizeof a[0] == 1) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  } else if constexpr (sizeof a[0] == 2) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
  } else if constexpr (sizeof a[0] == 4) {
    return __builtin_shufflevector(a, b, 0, 4, 1, 5);
  } else {
    return __builtin_shufflevector(a, b, 0, 2);
  }
}

// Every lane is the word in lane `lane`: one shuffle, where a word loaded alone takes a move and a shuffle.
template <int lane>
I32x4 spreadLane(I32x4 words) {
  return __builtin_shufflevector(words, words, lane, lane, lane, lane);
}

// The same from the high halves.
template <class Vector>
Vector zipHigh(Vector a, Vector b) {
  if constexpr (sizeof a[0] == 1) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  } else if constexpr (sizeof a[0] == 2) {
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
  } else if constexpr (sizeof a[0] == 4) {
    return __builtin_shufflevector(a, b, 2, 6, 3, 7);
  } else {
    return __builtin_shufflevector(a, b, 1, 3);
  }
}

// Eight rows of eight lanes become their columns.
template <class Vector>
[[gnu::always_inline]] inline std::array<Vector, 8> transposed(const std::array<Vector, 8>& rows) {
  const auto interleave = [](const std::array<Vector, 8>& v) -> std::array<Vector, 8> {
    return {zipLow(v[0], v[4]), zipHigh(v[0], v[4]), zipLow(v[1], v[5]), zipHigh(v[1], v[5]),
            zipLow(v[2], v[6]), zipHigh(v[2], v[6]), zipLow(v[3], v[7]), zipHigh(v[3], v[7])};
  };
  return interleave(interleave(interleave(rows)));
}

inline constexpr uint8_t kZeroIndex = 0x80;

// Lane i is table[index[i]]. An index is 0 to 15, or kZeroIndex for a zero.
inline U8x16 lookup(U8x16 table, U8x16 index) {
  return as<U8x16>(KVR_NEON_OR_SSE(vqtbl1q_u8(table, index), _mm_shuffle_epi8(sse(table), sse(index))));
}

// Changing the lanes' width. Narrowing saturates.

inline I16x8 widenLow(U8x16 bytes) { return as<I16x8>(zipLow(bytes, U8x16{})); }
inline I16x8 widenHigh(U8x16 bytes) { return as<I16x8>(zipHigh(bytes, U8x16{})); }

// (a - b) 2^shift in 16-bit lanes, from the low halves and from the high halves, for a shift of at most 6. x86-64
// weighs each byte of `a`, paired with its byte of `b`, by 2^shift and the other by -2^shift, one instruction for the
// two steps.
template <int shift>
constexpr int16_t kDifferenceWeights = static_cast<int16_t>(((256 - (1 << shift)) << 8) | (1 << shift));

template <int shift>
I16x8 scaledDifferenceLow(U8x16 a, U8x16 b) {
  static_assert(shift >= 0 && shift <= 6);
  return KVR_NEON_OR_SSE(
      as<I16x8>(vsubl_u8(vget_low_u8(a), vget_low_u8(b))) << shift,
      as<I16x8>(_mm_maddubs_epi16(_mm_unpacklo_epi8(sse(a), sse(b)), _mm_set1_epi16(kDifferenceWeights<shift>))));
}

template <int shift>
I16x8 scaledDifferenceHigh(U8x16 a, U8x16 b) {
  static_assert(shift >= 0 && shift <= 6);
  return KVR_NEON_OR_SSE(
      as<I16x8>(vsubl_high_u8(a, b)) << shift,
      as<I16x8>(_mm_maddubs_epi16(_mm_unpackhi_epi8(sse(a), sse(b)), _mm_set1_epi16(kDifferenceWeights<shift>))));
}

inline I16x8 narrow(I32x4 low, I32x4 high) {
  return as<I16x8>(KVR_NEON_OR_SSE(vqmovn_high_s32(vqmovn_s32(low), high), _mm_packs_epi32(sse(low), sse(high))));
}

inline U8x16 narrow(I16x8 low, I16x8 high) {
  return as<U8x16>(KVR_NEON_OR_SSE(vqmovun_high_s16(vqmovun_s16(low), high), _mm_packus_epi16(sse(low), sse(high))));
}

inline I8x16 narrowSigned(I16x8 low, I16x8 high) {
  return as<I8x16>(KVR_NEON_OR_SSE(vqmovn_high_s16(vqmovn_s16(low), high), _mm_packs_epi16(sse(low), sse(high))));
}

// Arithmetic within each lane.

template <class Vector>
Vector min(Vector a, Vector b) {
  return a < b ? a : b;
}

template <class Vector>
Vector max(Vector a, Vector b) {
  return a > b ? a : b;
}

inline I16x8 addSaturated(I16x8 a, I16x8 b) {
  return as<I16x8>(KVR_NEON_OR_SSE(vqaddq_s16(a, b), _mm_adds_epi16(sse(a), sse(b))));
}

// a b / 2^16, rounded down.
inline I16x8 multiplyHigh(I16x8 a, I16x8 b) {
  return as<I16x8>(KVR_NEON_OR_SSE(
      vuzp2q_s16(as<I16x8>(vmull_s16(vget_low_s16(a), vget_low_s16(b))), as<I16x8>(vmull_high_s16(a, b))),
      _mm_mulhi_epi16(sse(a), sse(b))));
}

// a b / 2^15, rounded down, for an `a` that can be doubled.
inline I16x8 multiplyQ15(I16x8 a, I16x8 b) {
  return as<I16x8>(KVR_NEON_OR_SSE(vqdmulhq_s16(a, b), _mm_mulhi_epi16(sse(a + a), sse(b))));
}

// The same for any `a`, and a constant that is at least a half in size.
template <int16_t factor>
I16x8 multiplyQ15(I16x8 a) {
  static_assert(factor >= kQ15Half || (factor < -kQ15Half && factor != INT16_MIN));
  // Twice the factor has wrapped by 2^16, which one more `a` makes good.
  [[maybe_unused]] const auto wrapped = as<U16x8>(multiplyHigh(a, I16x8{} + static_cast<int16_t>(2 * factor)));
  return as<I16x8>(
      KVR_NEON_OR_SSE(vqdmulhq_n_s16(a, factor), factor > 0 ? wrapped + as<U16x8>(a) : wrapped - as<U16x8>(a)));
}

// a b / 2^15, halves going up, for a `b` that is not negative.
inline I16x8 multiplyQ15Rounded(I16x8 a, I16x8 b) {
  return as<I16x8>(KVR_NEON_OR_SSE(vqrdmulhq_s16(a, b), _mm_mulhrs_epi16(sse(a), sse(b))));
}

// Arithmetic across lanes.

// Lane i is a[2i] b[2i] + a[2i + 1] b[2i + 1].
inline I32x4 multiplyAddPairs(I16x8 a, I16x8 b) {
  return as<I32x4>(KVR_NEON_OR_SSE(vpaddq_s32(vmull_s16(vget_low_s16(a), vget_low_s16(b)), vmull_high_s16(a, b)),
                                   _mm_madd_epi16(sse(a), sse(b))));
}

// The same for bytes, where the two weights `b` of a lane add up to less than 128.
inline U16x8 weighBytePairs(U8x16 a, U8x16 b) {
  return as<U16x8>(KVR_NEON_OR_SSE(vpaddq_u16(vmull_u8(vget_low_u8(a), vget_low_u8(b)), vmull_high_u8(a, b)),
                                   _mm_maddubs_epi16(sse(a), sse(b))));
}

// Running sums of bytes and of their squares, each the sum of its lanes. A lane of `values` takes at most 2 * 255 from
// each sixteen bytes added.
struct ByteSums {
  std::array<U16x8, 2> values;
  U32x4 squares;
};

inline ByteSums addBytes(ByteSums sums, const uint8_t* sixteen) {
#if defined(__aarch64__)
  const U8x16 bytes = load(sixteen);
  const uint16x8_t lowSquares = vmull_u8(vget_low_u8(bytes), vget_low_u8(bytes));
  return {{vpadalq_u8(sums.values[0], bytes), sums.values[1]},
          vpadalq_u16(vpadalq_u16(sums.squares, lowSquares), vmull_high_u8(bytes, bytes))};
#else
  // Each half widened as it is loaded, with no copy of the bytes, gives their sum in two additions, each to a sum of
  // its own, which the compiler does not join into one that needs a copy.
  const __m128i low = _mm_cvtepu8_epi16(sse(loadLow(sixteen))), high = _mm_cvtepu8_epi16(sse(loadLow(sixteen + 8)));
  return {{sums.values[0] + as<U16x8>(low), sums.values[1] + as<U16x8>(high)},
          sums.squares + as<U32x4>(_mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)))};
#endif
}

// The sum of weighBytePairs(a[i], b[i]), each with weights as that asks, where the sums fit in 16 bits.
template <size_t count>
U16x8 weighBytePairs(const std::array<U8x16, count>& a, const std::array<U8x16, count>& b) {
#if defined(__aarch64__)
  // Each byte's products are added up before the pairs are.
  uint16x8_t low = vmull_u8(vget_low_u8(a[0]), vget_low_u8(b[0])), high = vmull_high_u8(a[0], b[0]);
  for (size_t i = 1; i < count; ++i) {
    low = vmlal_u8(low, vget_low_u8(a[i]), vget_low_u8(b[i]));
    high = vmlal_high_u8(high, a[i], b[i]);
  }
  return vpaddq_u16(low, high);
#else
  U16x8 sums = weighBytePairs(a[0], b[0]);
  for (size_t i = 1; i < count; ++i) sums += weighBytePairs(a[i], b[i]);
  return sums;
#endif
}

// Lane i is a[2i] + a[2i + 1].
inline U16x8 sumPairs(U8x16 a) {
  return as<U16x8>(KVR_NEON_OR_SSE(vpaddlq_u8(a), _mm_maddubs_epi16(sse(a), _mm_set1_epi8(1))));
}

inline int32_t sum(I32x4 lanes) { return lanes[0] + lanes[1] + lanes[2] + lanes[3]; }

// Lane i is the sum of bytes 8i to 8i + 7.
inline U64x2 sumHalves(U8x16 bytes) {
  return as<U64x2>(
      KVR_NEON_OR_SSE(vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(bytes))), _mm_sad_epu8(sse(bytes), _mm_setzero_si128())));
}

// Whether any lane of a comparison's result is set.
inline bool anyLane(I32x4 mask) {
  return KVR_NEON_OR_SSE(vmaxvq_u32(as<U32x4>(mask)) != 0, !_mm_testz_si128(sse(mask), sse(mask)));
}

// Whether any lane is at least 0: one test of the sign bits on x86-64.
inline bool anyNotNegative(I32x4 lanes) {
  return KVR_NEON_OR_SSE(vmaxvq_s32(lanes) >= 0, !_mm_testc_si128(sse(lanes), _mm_set1_epi32(INT32_MIN)));
}

// One bit for each of 64 lanes that are all zeros or all ones. The first lane gives bit 0.
inline uint64_t bitMask(const std::array<U8x16, 4>& lanes) {
#if defined(__aarch64__)
  const U8x16 bits{1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const U8x16 sums =
      vpaddq_u8(vpaddq_u8(lanes[0] & bits, lanes[1] & bits), vpaddq_u8(lanes[2] & bits, lanes[3] & bits));
  return as<U64x2>(vpaddq_u8(sums, sums))[0];
#else
  const auto part = [&lanes](int index) {
    return static_cast<uint64_t>(_mm_movemask_epi8(sse(lanes[index]))) << 16 * index;
  };
  return part(0) | part(1) | part(2) | part(3);
#endif
}

}  // namespace simd

#undef KVR_NEON_OR_SSE
