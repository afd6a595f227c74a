// Part of the block trackers (panorama/motion/tracking/block_tracker.h).
// Inverse-compositional alignment: Gauss-Newton steps on a translation, in integers and with a diagonal matrix.
#include <array>

#include "core/numeric.h"
#include "core/simd.h"
#include "panorama/motion/tracking/block_tracker.h"

using namespace motion;
using namespace simd;

namespace {

constexpr int32_t kLanes = kBlockSide + 1;
constexpr int32_t kMaxSteps = 20;
constexpr int32_t kWeakestEnergy = 32;
constexpr int kEdgeRatioShift = 5;  // With more than 32 times the energy along one axis, a block is an edge.

// The part of the state that belongs to one axis.
struct Axis {
  // Minus twice the template's derivative. Every row has a zero before and after it, so that a vector loaded one
  // element early lines up with the pixels one column to the right.
  int16_t gradients[1 + kBlockSide * kLanes];
  int32_t target;     // 32 times the sum of the template times the gradient.
  int32_t curvature;  // Half the sum of the squared gradients.

  static constexpr int32_t indexOf(int32_t pixel) { return 1 + pixel / kBlockSide * kLanes + pixel % kBlockSide; }
};

using Aligner = std::array<Axis, 2>;
static_assert(sizeof(Aligner) + sizeof(MotionEstimatorBlockKind) <= sizeof(MotionEstimatorBlockSlot));

// Gradients run x, y, x, y through the pixels. They have nine bits, of which the lowest go seven to a byte.
struct PackedAligner {
  static constexpr int32_t kGradients = 2 * kBlockArea;
  static constexpr int32_t kBitsPerByte = 7;

  int16_t x, y, score, reserved;
  int32_t targets[2];
  int32_t curvatures[2];
  int8_t highBits[kGradients];
  uint8_t lowBits[kGradients / kBitsPerByte];
};
static_assert(sizeof(PackedAligner) == 136);

// Calls `visit(gradient, index, lowByte, lowBit)` for each gradient of the aligner in the packed order, where `index`
// is its place in the packed gradients and its lowest bit is bit `lowBit` of byte `lowByte`.
template <class Axes, class Visit>
void forEachPacked(Axes& axes, Visit visit) {
  int32_t index = 0, lowByte = 0, lowBit = PackedAligner::kBitsPerByte - 1;
  for (int32_t row = 0; row < kBlockSide; ++row) {
    for (int32_t x = 0; x < kBlockSide; ++x) {
      for (auto& axis : axes) {
        visit(axis.gradients[Axis::indexOf(row * kBlockSide) + x], index++, lowByte, lowBit);
        if (lowBit-- == 0) lowBit = PackedAligner::kBitsPerByte - 1, ++lowByte;
      }
    }
  }
}

// `stride` leads from a pixel to its neighbour along the axis. Returns the sum of the squared gradients.
int32_t initAxis(Axis& axis, const kvr_swp_Image* image, PointInt32 corner, ptrdiff_t stride) {
  int32_t energy = 0;
  for (int32_t row = 0; row < kBlockSide; ++row) {
    const uint8_t* pixels = rowOf(image, corner.y + row) + corner.x;
    int16_t* gradients = &axis.gradients[Axis::indexOf(row * kBlockSide)];
    for (int32_t x = 0; x < kBlockSide; ++x) {
      const int32_t gradient = pixels[x - stride] - pixels[x + stride];
      gradients[x] = static_cast<int16_t>(gradient);
      axis.target += kSubpixels * pixels[x] * gradient;
      energy += square(gradient);
    }
  }
  axis.curvature = energy / 2;
  return energy;
}

// The sums of one axis's gradients times the image, for a window and its neighbours to the right and below.
struct NeighbourSums {
  int32_t topLeft, topRight, bottomLeft, bottomRight;
};

// Both axes' sums, from the window's rows and the one below it read once for the two.
std::array<NeighbourSums, 2> neighbourSums(const Aligner& aligner, const kvr_swp_Image* image, PointInt32 corner) {
  std::array<I16x8, kBlockSide + 1> pixels;
  for (int32_t row = 0; row <= kBlockSide; ++row) {
    pixels[row] = widenLow(loadLow(rowOf(image, corner.y + row) + corner.x));
  }
  std::array<NeighbourSums, 2> sums;
  for (size_t axis = 0; axis < aligner.size(); ++axis) {
    I32x4 topLeft = {}, topRight = {}, bottomLeft = {}, bottomRight = {};
    for (int32_t row = 0; row < kBlockSide; ++row) {
      const int16_t* gradients = &aligner[axis].gradients[row * kLanes];
      const auto left = load<I16x8>(gradients + 1), right = load<I16x8>(gradients);
      topLeft += multiplyAddPairs(left, pixels[row]);
      topRight += multiplyAddPairs(right, pixels[row]);
      bottomLeft += multiplyAddPairs(left, pixels[row + 1]);
      bottomRight += multiplyAddPairs(right, pixels[row + 1]);
    }
    sums[axis] = {sum(topLeft), sum(topRight), sum(bottomLeft), sum(bottomRight)};
  }
  return sums;
}

// In 1/32 pixel, as is the window's fraction. At most one pixel.
int32_t stepAlong(const Axis& axis, const NeighbourSums& sums, PointInt32 fraction) {
  const auto mix = [](int32_t a, int32_t b, int32_t weight) { return (kSubpixels - weight) * a + weight * b; };
  const int32_t top = mix(sums.topLeft, sums.topRight, fraction.x) >> kSubpixelShift;
  const int32_t bottom = mix(sums.bottomLeft, sums.bottomRight, fraction.x) >> kSubpixelShift;
  return std::clamp((mix(top, bottom, fraction.y) - axis.target) / axis.curvature, -kSubpixels, kSubpixels);
}

constexpr PointInt32 cornerOf(PointInt32 centre) {
  return {(centre.x >> kSubpixelShift) - kBlockReach, (centre.y >> kSubpixelShift) - kBlockReach};
}

// Moves the window's centre (1/32 pixel) until it rests. False when it strays, oscillates or does not settle.
bool converge(const Aligner& aligner, const kvr_swp_Image* image, int32_t radius, PointInt32& centre) {
  PointInt32 corner = cornerOf(centre);
  const RectInt32 allowed = intersection(translated({-radius, -radius, radius + 1, radius + 1}, corner.x, corner.y),
                                         {0, 0, image->width - kBlockSide, image->height - kBlockSide});
  PointInt32 latest = {kPointLost, kPointLost}, earlier = latest;
  std::array<NeighbourSums, 2> sums = {};
  for (int32_t pass = 0; pass < kMaxSteps; ++pass) {
    if (pass == 0 || cornerOf(centre) != corner) {
      corner = cornerOf(centre);
      if (!contains(allowed, corner.x, corner.y)) return false;
      sums = neighbourSums(aligner, image, corner);
    }
    const PointInt32 fraction = {centre.x % kSubpixels, centre.y % kSubpixels};
    centre = centre + PointInt32{stepAlong(aligner[0], sums[0], fraction), stepAlong(aligner[1], sums[1], fraction)};
    if (centre == latest) return true;
    if (centre == earlier) return false;
    earlier = std::exchange(latest, centre);
  }
  return false;
}

}  // namespace

LibraryStatus kvr_swp_MotionEstimatorBlockICIA7x7_init(void* state, const kvr_swp_Image* image, PointInt32 point,
                                                       int32_t) {
  Aligner& aligner = *::new (state) Aligner{};
  const PointInt32 corner = point - PointInt32{kBlockReach, kBlockReach};
  const int32_t energyX = initAxis(aligner[0], image, corner, 1);
  const int32_t energyY = initAxis(aligner[1], image, corner, image->pitch[0]);
  const auto [weaker, stronger] = std::minmax(energyX, energyY);
  return weaker < kWeakestEnergy || weaker < stronger >> kEdgeRatioShift ? kErrorGeneral : kOk;
}

LibraryStatus kvr_swp_MotionEstimatorBlockICIA7x7_alignment(const void* state, const kvr_swp_Image* image,
                                                            PointInt32* position, const int32_t* radii, int32_t*) {
  PointInt32 centre = {position->x >> kQ15ToSubpixelShift, position->y >> kQ15ToSubpixelShift};
  const bool found = converge(*static_cast<const Aligner*>(state), image, radii[0], centre);
  *position = found ? centre * (1 << kQ15ToSubpixelShift) : PointInt32{kPointLost, kPointLost};
  return kOk;
}

int32_t kvr_swp_MotionEstimatorBlockICIA7x7_getPackedSize() { return sizeof(PackedAligner); }

LibraryStatus kvr_swp_MotionEstimatorBlockICIA7x7_pack(const void* state, void* out, PointInt32 point, int32_t score) {
  const auto& aligner = *static_cast<const Aligner*>(state);
  PackedAligner packed = {.x = static_cast<int16_t>(point.x),
                          .y = static_cast<int16_t>(point.y),
                          .score = static_cast<int16_t>(score),
                          .targets = {aligner[0].target, aligner[1].target},
                          .curvatures = {aligner[0].curvature, aligner[1].curvature}};
  forEachPacked(aligner, [&](int32_t gradient, int32_t index, int32_t lowByte, int32_t lowBit) {
    packed.highBits[index] = static_cast<int8_t>(gradient >> 1);
    packed.lowBits[lowByte] |= (gradient & 1) << lowBit;
  });
  storeUnaligned(out, packed);
  return kOk;
}

LibraryStatus kvr_swp_MotionEstimatorBlockICIA7x7_unpack(void* state, PointInt32* point, int32_t* score,
                                                         const void* in) {
  const auto packed = loadUnaligned<PackedAligner>(in);
  Aligner& aligner = *::new (state) Aligner{
      {{{}, packed.targets[0], packed.curvatures[0]}, {{}, packed.targets[1], packed.curvatures[1]}}};
  forEachPacked(aligner, [&](int16_t& gradient, int32_t index, int32_t lowByte, int32_t lowBit) {
    gradient = static_cast<int16_t>(2 * packed.highBits[index] + (packed.lowBits[lowByte] >> lowBit & 1));
  });
  *point = {packed.x, packed.y};
  *score = packed.score;
  return kOk;
}
