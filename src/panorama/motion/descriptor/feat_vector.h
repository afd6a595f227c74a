// The description of one keypoint. Stored feature sets hold these as they are, so the layout is fixed.
#pragma once

#include <array>

#include "core/status.h"

namespace motion {

inline constexpr int kCellsPerSide = 4;
inline constexpr int kBinsPerCell = 8;
inline constexpr int kFeatValueCount = kCellsPerSide * kCellsPerSide * kBinsPerCell;
inline constexpr int kSignatureWords = 32;

}  // namespace motion

enum class FeatVectorKind : int32_t { kNone, kRaw, kNormalized };

struct kvr_swp_FeatVector {
  std::array<int32_t, motion::kFeatValueCount> value;       // By cell row, cell column and orientation bin.
  std::array<uint32_t, motion::kSignatureWords> signature;  // Each bit compares a fixed pair of values.
  int32_t x;                                                // Q15 pixels.
  int32_t y;
  FeatVectorKind kind;
  int32_t reserved[2];
  int32_t valueCount;
  int32_t valueCount2;
  int32_t size;  // Q10 pixels.
  int32_t reserved2;
  int32_t orientation;  // Whole degrees, from 0 to 359.
};
static_assert(sizeof(kvr_swp_FeatVector) == 680);

// Brings the values to 0..255, whatever the contrast was, and writes the signature.
LibraryStatus kvr_swp_FeatVector_normalize(kvr_swp_FeatVector* feature);
