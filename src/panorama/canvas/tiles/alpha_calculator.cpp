/*
 * Works out the alpha with which a new frame covers one corner of a cell, and passes the corner's
 * state to that frame if the alpha is positive. calc settles the constant mode itself; for the
 * others judge picks the mode's function, whose Verdict calc then accepts or overrides. A state
 * outside kRange marks a corner that no frame has claimed. What the state holds depends on the
 * mode, so states written in one mode cannot be compared in another.
 */
#include "panorama/canvas/tiles/alpha_calculator.h"

#include <cstdlib>

#include "core/kvr_swp_integer.h"
#include "panorama/canvas/projection/coordinates.h"
#include "panorama/canvas/tiles/cell.h"

namespace {

using Calculator = kvr_swp_Panorama4AlphaValueCalculator;

constexpr int kScaleShift = 18;
constexpr int32_t kRange = 4096 * kQ15One;
constexpr int32_t kDecisive = 2 * canvas::kOpaque;  // Wins or loses the corner by a wide margin.
constexpr int32_t kAlphaLimit = 4 * canvas::kOpaque;

bool inRange(PointInt32 point) { return std::abs(int64_t{point.x}) <= kRange && std::abs(int64_t{point.y}) <= kRange; }

// What a mode makes of a corner.
struct Verdict {
  int32_t alpha;
  PointInt32 state;
  bool inRange;
};

// The state is the corner's offset from the centre of the frame on top, in eighths of a pixel.
Verdict byMiddleLine(PointInt32 state, PointInt32 frameOffset, PointInt32 canvasOffset) {
  constexpr int kEighthsShift = kQ15Shift - 3;
  const PointInt32 offset{canvasOffset.x >> kEighthsShift, canvasOffset.y >> kEighthsShift};
  const int32_t centreDistance =
      kvr_swp_isqrt(saturateToInt32(squaredLength<int64_t>({offset.x - state.x, offset.y - state.y})));
  // The difference of the squared distances, over twice the distance of the centres, is how far
  // the corner lies beyond the middle line. State (800, 0) and offset (-480, 0) give 409600 / 2 /
  // 10241 = 19, just under 20 pixels. The 8 turns eighths into pixels, and the 1 prevents a
  // division by zero when the centres coincide.
  const int64_t gain = squaredLength<int64_t>({state.x, state.y}) - squaredLength<int64_t>({offset.x, offset.y});
  return {saturateToInt32(gain / 2 / (8 * centreDistance + 1)), offset, inRange(frameOffset)};
}

// The state's x is how far towards its frame's edge the corner lies: 1024 at the edge, or that over 8 and squared.
Verdict byEdgeNearness(const Calculator* calculator, PointInt32 state, PointInt32 frameOffset,
                       PointInt32 canvasOffset) {
  constexpr int kOffsetShift = 4, kCoarseShift = 3;
  constexpr int kLinearAlphaShift = 3, kQuadraticAlphaShift = 5;
  const auto reach = [](int64_t offset, int32_t scale) {
    return std::abs((offset >> kOffsetShift) * scale) >> kScaleShift;
  };
  const int64_t linear = std::max(reach(frameOffset.x, calculator->scaleX), reach(frameOffset.y, calculator->scaleY));
  const bool quadratic = calculator->mode == kAlphaQuadratic;
  const int64_t nearness = quadratic ? square(linear >> kCoarseShift) : linear;
  // From 1024 at the old frame's edge to 512 in the new one, linear gives 512 >> 3 = 64. Quadratic
  // compares 16384 with 4096 and gives 384 before the clamp.
  const int32_t alpha = saturateToInt32((state.x - nearness) >> (quadratic ? kQuadraticAlphaShift : kLinearAlphaShift));
  return {std::clamp(alpha, -kAlphaLimit, kAlphaLimit), {saturateToInt32(nearness), 0}, inRange(canvasOffset)};
}

Verdict byWeightImage(const kvr_swp_Image* image, PointInt32 frameOffset, PointInt32 canvasOffset) {
  const Verdict outside{image ? -kDecisive : kDecisive, {}, inRange(frameOffset) && inRange(canvasOffset)};
  if (!image) return outside;
  const PointInt32 half{image->width / 2, image->height / 2};
  const PointInt32 pixel = half + pixelOf(frameOffset);
  // Twice the half drops the last column of an odd width: 101 columns allow pixels 0 to 99.
  if (!contains({0, 0, 2 * half.x, 2 * half.y}, pixel.x, pixel.y)) return outside;
  return {rowOf(image, pixel.y)[pixel.x] - kDecisive, {}, inRange(canvasOffset)};
}

Verdict judge(const Calculator* calculator, int32_t alpha, PointInt32 state, PointInt32 frameOffset,
              PointInt32 canvasOffset) {
  // A corner that no frame has claimed is not compared, so its marker stays out of the arithmetic.
  const PointInt32 rival = inRange(state) ? state : PointInt32{};
  switch (calculator->mode) {
    case kAlphaMiddleLine: return byMiddleLine(rival, frameOffset, canvasOffset);
    case kAlphaLinear:
    case kAlphaQuadratic: return byEdgeNearness(calculator, rival, frameOffset, canvasOffset);
    case kAlphaWeightImage: return byWeightImage(calculator->weightImage, frameOffset, canvasOffset);
    default: return {alpha, state, inRange(frameOffset) && inRange(canvasOffset)};
  }
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4AlphaValueCalculator(Calculator* calculator, kvr_swp_Env* env) {
  clearRecord(calculator);
  calculator->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_Panorama4AlphaValueCalculator(Calculator*) { return kOk; }

LibraryStatus kvr_swp_Panorama4AlphaValueCalculator_init(Calculator* calculator, int32_t width, int32_t height,
                                                         Panorama4AlphaMode mode) {
  calculator->width = width;
  calculator->height = height;
  calculator->mode = mode;
  // The division truncates, so a width of 4000 gets 65 and its edge a nearness of 1015 instead of
  // 1024.
  calculator->scaleX = (1 << kScaleShift) / std::max(width, 1);
  calculator->scaleY = (1 << kScaleShift) / std::max(height, 1);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4AlphaValueCalculator_calc(const Calculator* calculator, int32_t* alpha,
                                                         PointInt32* state, PointInt32 frameOffset,
                                                         PointInt32 canvasOffset) {
  if (calculator->mode == kAlphaConstant) {
    *alpha = canvas::kOpaque / 2;
    return kOk;
  }
  // Judged before alpha and state are overwritten, as both are inputs. For an unclaimed corner
  // only the verdict's state is used: the new frame wins it whatever the verdict says.
  const Verdict verdict = judge(calculator, *alpha, *state, frameOffset, canvasOffset);
  if (!inRange(*state)) {
    *alpha = kDecisive;
  } else {
    *alpha = verdict.inRange ? verdict.alpha : -kDecisive;
  }
  // At an alpha of 0 or less the earlier frame keeps the corner, and later frames are still
  // compared with its state.
  if (*alpha > 0) *state = verdict.state;
  return kOk;
}
