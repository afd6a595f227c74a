#include "panorama/canvas/kernels/block_kernels.h"

#include "panorama/canvas/kernels/prefetch.h"
#include "panorama/canvas/kernels/warp_stepping.h"
#include "panorama/canvas/tiles/canvas.h"

namespace canvas {
namespace {

using simd::I16x8;
using simd::I32x4;
using simd::U16x8;
using simd::U32x4;
using simd::U8x16;
using Source = Pixels<Semiplanar420, const uint8_t>;

constexpr int32_t kBlocksAtOnce = 4;
constexpr int32_t kGroupsPerPass = 8;
constexpr int kWeightBits = 4;
constexpr int32_t kWeightOne = 1 << kWeightBits;

// value / 2^shift, halves going to the even side.
constexpr Wrapping shiftToNearestEven(Wrapping value, int shift) {
  return shiftDown(value + (1u << (shift - 1)) - 1 + ((value >> shift) & 1), shift);
}

// A quantity at four neighbouring blocks, moved on by four blocks at a time. It wraps as the ramp does.
class FourBlocks {
 public:
  FourBlocks(U32x4 at, U32x4 step) : at_(at), step_(step) {}

  I32x4 now() const { return simd::as<I32x4>(at_); }
  void advance() { at_ += step_; }

 private:
  U32x4 at_, step_;
};

// Interpolates four corners at the centres of the blocks, a band at a time. A band is one row of blocks.
class BlockField {
 public:
  BlockField(const Corners& corners, int cellShift) {
    const Wrapping across = corners[kTopRight] - corners[kTopLeft];
    const Wrapping perColumn = shiftToNearestEven(across, cellShift - 1);
    const Wrapping perBand = shiftToNearestEven(corners[kBottomLeft] - corners[kTopLeft], cellShift - 1);
    const Wrapping twist = shiftToNearestEven(corners[kBottomRight] - corners[kBottomLeft] - across, 2 * cellShift - 2);
    // Both the first four blocks, before they are centred, and the step across a band grow by the same amount from
    // one band to the next, as the arithmetic wraps.
    const U32x4 lanes{0, 1, 2, 3};
    const Wrapping firstStep = centred(perColumn, twist);
    firstFour_ = lanes * firstStep + centred(corners[kTopLeft], perBand);
    firstFourPerBand_ = lanes * twist + perBand;
    step_ = U32x4{} + firstStep;
    stepPerBand_ = U32x4{} + twist;
  }

  // The first four blocks of this band, and on to the next band.
  FourBlocks nextBand() {
    // Centred as the first band was, by a quarter of its step.
    const FourBlocks blocks(firstFour_ + simd::as<U32x4>(simd::as<I32x4>(step_) >> 2), step_ * kBlocksAtOnce);
    firstFour_ += firstFourPerBand_;
    step_ += stepPerBand_;
    return blocks;
  }

 private:
  // A block's centre lies half a pixel, which is a quarter of a step, from its first pixel.
  static Wrapping centred(Wrapping start, Wrapping step) { return start + shiftDown(step, 2); }

  U32x4 firstFour_, firstFourPerBand_, step_, stepPerBand_;
};

// Where four neighbouring blocks lie in the source.
struct BlockGroup {
  I32x4 lumaAt, chromaAt;  // Byte offsets into the planes.
  I32x4 weightX, weightY;  // Of the right and the lower taps.
};

// A window starts half a pixel before its block's centre, which may be outside the frame, so it is clamped to `last`.
BlockGroup locate(const Source& source, I32x4 x, I32x4 y, PointInt32 last) {
  x = simd::min(simd::max(x, I32x4{}), I32x4{} + last.x);
  y = simd::min(simd::max(y, I32x4{}), I32x4{} + last.y);
  // The chroma is that of the pixel one to the right of and one below the block's centre.
  const auto pairOf = [](I32x4 positions) { return (positions + (kQ15One + kQ15Half)) >> (kQ15Shift + 1); };
  const auto weightOf = [](I32x4 positions) { return (positions >> (kQ15Shift - kWeightBits)) & (kWeightOne - 1); };
  return {(y >> kQ15Shift) * source.pitch(0) + (x >> kQ15Shift), pairOf(y) * source.pitch(1) + pairOf(x) * 2,
          weightOf(x), weightOf(y)};
}

// The blocks' luma as it lies in the source: their upper pixels in the low half and their lower ones in the high.
U8x16 sampleLuma(const Source& source, const BlockGroup& group, I32x4 offsets) {
  const I32x4 leftAndRight = (kWeightOne - group.weightX) | (group.weightX << 8);
  const auto weightsX = simd::as<U8x16>(evenLanesTwice(simd::as<I16x8>(leftAndRight)));
  const auto windowRow = [&](int32_t row) {
    const U8x16 taps = simd::gatherQuads(source.group(0, 0, row), group.lumaAt);
    const U8x16 neighbours = simd::lookup(taps, U8x16{0, 1, 1, 2, 4, 5, 5, 6, 8, 9, 9, 10, 12, 13, 13, 14});
    return simd::weighBytePairs(neighbours, weightsX);
  };

  const auto weightsY = simd::as<U16x8>(evenLanesTwice(simd::as<I16x8>(group.weightY)));
  const I16x8 wholeOffsets = interleaveOffsets(offsets, offsets);
  const auto between = [&](U16x8 upper, U16x8 lower) {
    const U16x8 sum = upper * kWeightOne + (lower - upper) * weightsY + square(kWeightOne) / 2;
    return simd::addSaturated(simd::as<I16x8>(sum >> (2 * kWeightBits)), wholeOffsets);
  };
  const U16x8 middle = windowRow(1);
  return simd::max(simd::narrow(between(windowRow(0), middle), between(middle, windowRow(2))), U8x16{} + kLumaFloor);
}

U8x16 sampleChroma(const Source& source, const BlockGroup& group, I16x8 offsets) {
  const auto pairs = simd::as<U8x16>(simd::gatherPairs(source.group(1, 0, 0), group.chromaAt));
  const I16x8 shifted = simd::addSaturated(simd::widenLow(pairs), offsets);
  return simd::narrow(shifted, shifted);
}

// The shuffle that turns the result of sampleLuma into two rows of the cell.
constexpr std::array<uint8_t, sizeof(U8x16)> orientationOf(int32_t rotation) {
  std::array<uint8_t, sizeof(U8x16)> order{};
  for (int32_t lane = 0; lane < std::ssize(order); ++lane) {
    PointInt32 pixel{lane % 2, lane / (2 * kBlocksAtOnce)};
    for (int32_t turned = 0; turned < rotation; turned += 90) pixel = {pixel.y, 1 - pixel.x};
    order[lane] = static_cast<uint8_t>(pixel.y * 2 * kBlocksAtOnce + lane / 2 % kBlocksAtOnce * 2 + pixel.x);
  }
  return order;
}

[[gnu::flatten]] void drawBlocks(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4Image* canvas,
                                 const kvr_swp_Panorama4ImageCellRenderInfo* info, U8x16 orientation) {
  const Pixels<Semiplanar420> out(cell, canvas->format);
  const Source source(info, canvas->format);
  WarpQuantities<Corners> corners = cornersOf<Semiplanar420>(info);
  // A window starts half a pixel above and to the left of its block's centre. The offsets are those at the centre.
  for (Corners* axis : {&corners.x, &corners.y}) {
    for (Wrapping& at : *axis) at -= kQ15Half;
  }
  auto fields = corners.map([canvas](const Corners& at) { return BlockField(at, canvas->cellShift); });
  const auto lastBefore = [](int64_t edge) { return saturateToInt32((edge - kSourceMargin) * kQ15One - 1); };
  const PointInt32 last{lastBefore(info->sourceRect.right), lastBefore(info->sourceRect.bottom)};
  const int32_t blocks = canvas->cellSide / 2;
  const int32_t groupCount = std::min(blocks / kBlocksAtOnce, kGroupsPerPass);
  prefetchWarp(out, source, cell, info);
  // Asked for a little in each band, so that the prefetches do not queue up behind one another.
  const PrefetchInParts ahead(source, nextFootprintOf(cell, info), canvas->cellShift - 1);

  for (int32_t index = 0; index < blocks; ++index) {
    ahead.ask(index);
    FourBlocks x = fields.x.nextBand(), y = fields.y.nextBand(), luma = fields.offset[0].nextBand();
    FourBlocks u = fields.offset[1].nextBand(), v = fields.offset[2].nextBand();
    // A block is two bytes across in either plane.
    uint8_t* const upper = out.group(0, 0, 2 * index);
    uint8_t* const lower = out.group(0, 0, 2 * index + 1);
    uint8_t* const chroma = out.group(1, 0, 2 * index);
    for (int32_t block = 0; block < blocks;) {
      // Locating in a pass of its own keeps the loads from waiting for their addresses.
      BlockGroup groups[kGroupsPerPass];
      for (int32_t i = 0; i < groupCount; ++i, x.advance(), y.advance())
        groups[i] = locate(source, x.now(), y.now(), last);
      for (int32_t i = 0; i < groupCount; ++i, block += kBlocksAtOnce, luma.advance(), u.advance(), v.advance()) {
        const U8x16 pixels = simd::lookup(sampleLuma(source, groups[i], luma.now()), orientation);
        simd::storeLow(chroma + 2 * block, sampleChroma(source, groups[i], interleaveOffsets(u.now(), v.now())));
        simd::storeLow(upper + 2 * block, pixels);
        simd::storeHigh(lower + 2 * block, pixels);
      }
    }
  }
}

template <int32_t rotation>
LibraryStatus warpBlocks(kvr_swp_Panorama4ImageCell* cell, const kvr_swp_Panorama4Image* canvas,
                         const kvr_swp_Panorama4ImageCellRenderInfo* info) {
  static constexpr auto kOrientation = orientationOf(rotation);
  drawBlocks(cell, canvas, info, simd::load(kOrientation.data()));
  return kOk;
}

}  // namespace

Panorama4ImageFunc_render* blockKernelFor(int32_t rotation) {
  switch (rotation) {
    case 0: return warpBlocks<0>;
    case 90: return warpBlocks<90>;
    case 180: return warpBlocks<180>;
    case 270: return warpBlocks<270>;
    default: return nullptr;
  }
}

}  // namespace canvas
