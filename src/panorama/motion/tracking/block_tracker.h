// Trackers that remember the 7 by 7 pixels around a point of the base image, and find them again near a prediction.
#pragma once

#include <cstddef>

#include "core/numeric.h"
#include "core/point.h"
#include "image/kvr_swp_image.h"

enum class MotionEstimatorBlockKind : int32_t {
  kAlignment,         // Gauss-Newton steps, to 1/32 pixel. Needs a clear corner, and may lose it.
  kMatching,          // A full search of whole pixels, blind to changes of brightness.
  kHybrid,            // kMatching for weak points, kAlignment for strong ones.
  kRelativeMatching,  // kMatching that also scores how far the best place stands out.
  kRelativeHybrid,    // kRelativeMatching for weak points, kAlignment for strong ones.
};

// Both coordinates of a point that is not tracked hold one of these.
inline constexpr auto kPointLost = static_cast<int32_t>(0xC0000000);      // Not found, or not yet looked for.
inline constexpr auto kPointExcluded = static_cast<int32_t>(0xE0000000);  // Predicted outside the image.

// Room for the state of a tracker of any kind.
struct MotionEstimatorBlockSlot {
  alignas(8) std::byte bytes[456];
};

// The operations of one kind. Of an image they read plane 0, as bytes.
struct kvr_swp_MotionEstimatorBlock {
  // The point is in whole pixels, at least 4 from every edge. kErrorGeneral when the tracker cannot follow it.
  using Init = LibraryStatus(void* state, const kvr_swp_Image* image, PointInt32 point, int32_t strength);
  // Refines a predicted position (Q15). `radii` are search radii in pixels: a hybrid takes the first for alignment and
  // the second for matching, and any other kind the first.
  using Alignment = LibraryStatus(const void* state, const kvr_swp_Image* image, PointInt32* position,
                                  const int32_t* radii, int32_t* score);
  using GetPackedSize = int32_t();
  // The point and its score travel with the packed state, which needs no alignment.
  using Pack = LibraryStatus(const void* state, void* out, PointInt32 point, int32_t score);
  using Unpack = LibraryStatus(void* state, PointInt32* point, int32_t* score, const void* in);

  Init* init;
  Alignment* alignment;
  GetPackedSize* getPackedSize;
  Pack* pack;
  Unpack* unpack;
};

// An unknown kind gives kErrorArgument and a table of nulls.
LibraryStatus kvr_swp_MotionEstimatorBlock_getFuncTbl(kvr_swp_MotionEstimatorBlock* table,
                                                      MotionEstimatorBlockKind kind);

kvr_swp_MotionEstimatorBlock::Init kvr_swp_MotionEstimatorBlockBM7x7_init;
kvr_swp_MotionEstimatorBlock::Alignment kvr_swp_MotionEstimatorBlockBM7x7_alignment;
kvr_swp_MotionEstimatorBlock::Alignment kvr_swp_MotionEstimatorBlockBM7x7_alignmentWithRel;
kvr_swp_MotionEstimatorBlock::GetPackedSize kvr_swp_MotionEstimatorBlockBM7x7_getPackedSize;
kvr_swp_MotionEstimatorBlock::Pack kvr_swp_MotionEstimatorBlockBM7x7_pack;
kvr_swp_MotionEstimatorBlock::Unpack kvr_swp_MotionEstimatorBlockBM7x7_unpack;

kvr_swp_MotionEstimatorBlock::Init kvr_swp_MotionEstimatorBlockICIA7x7_init;
kvr_swp_MotionEstimatorBlock::Alignment kvr_swp_MotionEstimatorBlockICIA7x7_alignment;
kvr_swp_MotionEstimatorBlock::GetPackedSize kvr_swp_MotionEstimatorBlockICIA7x7_getPackedSize;
kvr_swp_MotionEstimatorBlock::Pack kvr_swp_MotionEstimatorBlockICIA7x7_pack;
kvr_swp_MotionEstimatorBlock::Unpack kvr_swp_MotionEstimatorBlockICIA7x7_unpack;

kvr_swp_MotionEstimatorBlock::Init kvr_swp_MotionEstimatorBlockHybrid_init;
kvr_swp_MotionEstimatorBlock::Init kvr_swp_MotionEstimatorBlockHybrid_init2;
kvr_swp_MotionEstimatorBlock::Alignment kvr_swp_MotionEstimatorBlockHybrid_alignment;
kvr_swp_MotionEstimatorBlock::GetPackedSize kvr_swp_MotionEstimatorBlockHybrid_getPackedSize;
kvr_swp_MotionEstimatorBlock::Pack kvr_swp_MotionEstimatorBlockHybrid_pack;
kvr_swp_MotionEstimatorBlock::Unpack kvr_swp_MotionEstimatorBlockHybrid_unpack;

namespace motion {

inline constexpr int32_t kBlockReach = 3;  // Pixels on each side of the point.
inline constexpr int32_t kBlockSide = 2 * kBlockReach + 1;
inline constexpr int32_t kBlockArea = kBlockSide * kBlockSide;

// Alignment resolves 1/32 pixel, and the fits measure their residuals in the same unit.
inline constexpr int kSubpixelShift = 5;
inline constexpr int32_t kSubpixels = 1 << kSubpixelShift;
inline constexpr int kQ15ToSubpixelShift = kQ15Shift - kSubpixelShift;

}  // namespace motion
